// The common base of the menu and the game scenes. The shell keeps its own
// record of which scene is current and calls each one directly.
#pragma once

constexpr int RESULT_NONE = -1;

class CBaseSceen {
 public:
  virtual ~CBaseSceen() = default;
};
