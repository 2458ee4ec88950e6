#include "shell/KeyRouting.h"

#include <wx/defs.h>

KeyRoute RouteKey(int nScene, bool bKeyDown, UINT nVk) {
  KeyRoute r;
  const bool game = nScene == SCENE_GAME;
  if (nVk != VK_ESCAPE && game) r.gamePreTranslate = true;
  if (bKeyDown) {
    const bool navigation = nVk == VK_LEFT || nVk == VK_UP || nVk == VK_RIGHT || nVk == VK_DOWN ||
                            nVk == VK_TAB || nVk == VK_RETURN;
    if (!navigation) r.gameKeyDown = game;
  } else {
    r.gameKeyUp = game;
    r.menuKeyUp = nScene == SCENE_MENU;
  }
  return r;
}

UINT VkFromToolkitKey(int nKeyCode) {
  switch (nKeyCode) {
    case WXK_LEFT: case WXK_NUMPAD_LEFT: return VK_LEFT;
    case WXK_UP: case WXK_NUMPAD_UP: return VK_UP;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: return VK_RIGHT;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: return VK_DOWN;
    case WXK_SPACE: case WXK_NUMPAD_SPACE: return VK_SPACE;
    case WXK_RETURN: case WXK_NUMPAD_ENTER: return VK_RETURN;
    case WXK_ESCAPE: return VK_ESCAPE;
    case WXK_TAB: case WXK_NUMPAD_TAB: return VK_TAB;
    default: break;
  }
  if (nKeyCode >= 'a' && nKeyCode <= 'z') return static_cast<UINT>(nKeyCode - 'a' + 'A');
  if ((nKeyCode >= 'A' && nKeyCode <= 'Z') || (nKeyCode >= '0' && nKeyCode <= '9')) return static_cast<UINT>(nKeyCode);
  return 0;
}
