// The common base of the menu and the game scenes, and the codes a scene
// leaves for the shell. The shell keeps its own record of which scene is
// current and calls each one directly.
#pragma once

// What a scene leaves in its m_nResult for the shell to act on, once.
// The menu leaves the item the player chose (its position in the menu);
// the game and the tutorial leave how they ended. The numbers are the ones
// the shell passes on as the next scene's start mode, so they stay fixed.
enum SceenResult : int {
  RESULT_NONE = -1,

  // The menu's items, in the order they are read out.
  MENU_TUTORIAL = 0,
  MENU_GAME = 1,
  MENU_NETRECORD = 2,
  MENU_NEWCHALLENGER = 3,
  MENU_NETCOUNTRY = 4,
  MENU_UPDATE = 5,
  MENU_END = 6,
  MENU_ITEM_COUNT = 7,

  // How a game or the tutorial ended.
  GAME_END_MENU = 0,      // Escape, or the tutorial ran out
  GAME_END_NOSCORE = 1,   // Space after a game over with no score
  GAME_END_REGISTER = 2,  // Space after a game over with a score, or after the last stage
};

class CBaseSceen {
 public:
  virtual ~CBaseSceen() = default;
};
