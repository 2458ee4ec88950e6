// The game's small value types on Windows: the system's own DWORD, RECT,
// COLORREF and HRESULT (the declarations only: <windef.h> renames no
// function). RGB, the virtual-key codes and the dialog results follow in
// platform/WinTypes.h, each only where <windows.h> has not given it yet:
// whichever of the two a file reads first, the other then agrees with it.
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
