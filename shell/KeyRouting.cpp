/*
 * Turns a toolkit key code into a virtual-key code and decides from that code, the scene and the
 * direction of the key which handlers are to run, keeping no state between calls.
 */
#include "shell/KeyRouting.h"

#include <wx/defs.h>

KeyRoute RouteKey(int nScene, bool bKeyDown, UINT nVk) {
  KeyRoute r;
  const bool game = nScene == SCENE_GAME;
  // Escape misses only this flag; in the game scene it still sets gameKeyDown or gameKeyUp below.
  if (nVk != VK_ESCAPE && game) r.gamePreTranslate = true;
  if (bKeyDown) {
    const bool navigation =
        nVk == VK_LEFT || nVk == VK_UP || nVk == VK_RIGHT || nVk == VK_DOWN || nVk == VK_TAB || nVk == VK_RETURN;
    // A navigation key's press thus reaches the game through gamePreTranslate alone, though its
    // release still sets gameKeyUp.
    if (!navigation) r.gameKeyDown = game;
  } else {
    r.gameKeyUp = game;
    r.menuKeyUp = nScene == SCENE_MENU;
  }
  return r;
}

UINT VkFromToolkitKey(int nKeyCode) {
  switch (nKeyCode) {
    // clang-format off
    case WXK_LEFT: case WXK_NUMPAD_LEFT: return VK_LEFT;
    case WXK_UP: case WXK_NUMPAD_UP: return VK_UP;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: return VK_RIGHT;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: return VK_DOWN;
    case WXK_SPACE: case WXK_NUMPAD_SPACE: return VK_SPACE;
    case WXK_RETURN: case WXK_NUMPAD_ENTER: return VK_RETURN;
    case WXK_ESCAPE: return VK_ESCAPE;
    case WXK_TAB: case WXK_NUMPAD_TAB: return VK_TAB;
    case WXK_BACK: return 0x08;
    case WXK_SHIFT: return 0x10;
    case WXK_CONTROL: return 0x11;
    case WXK_ALT: return 0x12;
    case WXK_PAGEUP: case WXK_NUMPAD_PAGEUP: return 0x21;
    case WXK_PAGEDOWN: case WXK_NUMPAD_PAGEDOWN: return 0x22;
    case WXK_END: case WXK_NUMPAD_END: return 0x23;
    case WXK_HOME: case WXK_NUMPAD_HOME: return 0x24;
    case WXK_INSERT: case WXK_NUMPAD_INSERT: return 0x2D;
    case WXK_DELETE: case WXK_NUMPAD_DELETE: return 0x2E;
    default: break;
      // clang-format on
  }
  // Both cases of a letter give one code: 'c' becomes 99 - 97 + 65 = 67, the same as 'C'.
  if (nKeyCode >= 'a' && nKeyCode <= 'z') return static_cast<UINT>(nKeyCode - 'a' + 'A');
  if ((nKeyCode >= 'A' && nKeyCode <= 'Z') || (nKeyCode >= '0' && nKeyCode <= '9')) return static_cast<UINT>(nKeyCode);
  // Keypad digits stay distinct from the top row: keypad 5 gives 0x65, while '5' gives 0x35.
  if (nKeyCode >= WXK_NUMPAD0 && nKeyCode <= WXK_NUMPAD9) return static_cast<UINT>(0x60 + nKeyCode - WXK_NUMPAD0);
  if (nKeyCode >= WXK_F1 && nKeyCode <= WXK_F24) return static_cast<UINT>(0x70 + nKeyCode - WXK_F1);
  // Any other key still counts as a key: the menu reads its item on every
  // release, whatever was released.
  return kVkOther;
}

bool IsSystemKey(int nToolkitKey, bool bAltDown) {
  // Alt's own code is tested too, so its event counts even when bAltDown is false.
  return bAltDown || nToolkitKey == WXK_ALT || nToolkitKey == WXK_F10;
}
