// The game's small value types on Windows: the system's own DWORD, RECT,
// COLORREF and HRESULT (the declarations only: <windef.h> renames no
// function), and the values of RGB, the virtual-key codes and the dialog
// results where <windows.h> has not given them yet. Whichever of the two a
// file reads first, the other then agrees with it.
#pragma once

#include <windef.h>
#include <winerror.h>
// PROCESS_INFORMATION, which the launcher keeps of the program it started.
#include <processthreadsapi.h>

// 16-bit Windows' pointer qualifiers, which <minwindef.h> still defines as
// empty macros: they would swallow the game's own variables named near and
// far. <mmsystem.h> is the one system header that still writes "far", so it
// is read here, before the macros go (it is not read again). NEAR and FAR,
// which the others use, stay empty.
#include <mmsystem.h>
#undef near
#undef far
#undef NEAR
#undef FAR
#define NEAR
#define FAR
// <mmsystem.h> also makes PlaySound a macro for PlaySoundA/W; the game's
// sound player has a PlaySound of its own.
#undef PlaySound

#ifndef RGB
constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
#endif
#ifndef GetRValue
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }
#endif

#ifndef VK_TAB
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
#endif

#ifndef IDOK
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
#endif
