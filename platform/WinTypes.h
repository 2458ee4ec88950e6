// Small value types that the game's code uses in place of the desktop
// platform's own: rectangles, colours, the DWORD tick type, result codes.
#pragma once

#include <cstdint>

#ifdef _WIN32
// On Windows these are the system's own: the toolkit brings <windows.h>
// into most files, and the two have to agree.
#include "platform/windows/WinTypes.h"
#else

using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = long;
using BYTE = unsigned char;
using HRESULT = long;
using COLORREF = std::uint32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005L);

struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

#endif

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

// Virtual-key codes as the game's key handlers expect them.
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

// Dialog results.
#ifndef IDOK
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
#endif
