// Which of a scene's key entry points a key event reaches. The main window
// behaves like a dialog without controls: Escape is let through untouched so
// it can never cancel the window, the game sees every other key first, and
// the dialog navigation keys (arrows, Tab, Enter) are swallowed on key-down.
#pragma once

#include "platform/WinTypes.h"

constexpr int SCENE_NONE = 0;
constexpr int SCENE_MENU = 1;
constexpr int SCENE_GAME = 2;

struct KeyRoute {
  bool gamePreTranslate = false;  // CSceenGame::OnPreTranslateKey
  bool gameKeyDown = false;       // CSceenGame::OnKeyDown
  bool gameKeyUp = false;         // CSceenGame::OnKeyUp
  bool menuKeyUp = false;         // CSceenMenu::OnKeyUp
};

KeyRoute RouteKey(int nScene, bool bKeyDown, UINT nVk);

// The code for keys without a virtual-key code of their own (punctuation,
// media keys, ...); no scene acts on it, but the menu speaks on its release.
constexpr UINT kVkOther = 0xFF;

// The virtual-key code for a toolkit key code (wxKeyCode).
UINT VkFromToolkitKey(int nKeyCode);

// Keys the desktop keeps for itself, as the system keys of a dialog: Alt and
// F10 on their own, and any key pressed or released while Alt is held. They
// reach no scene (the window manager's Alt shortcuts work as ever).
bool IsSystemKey(int nToolkitKey, bool bAltDown);
