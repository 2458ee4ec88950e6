// Chooses "Update" in the title menu of a game just started, with real keys
// in its real window, and sees the game end at once for the launcher.
// (Include after XSession.h.)
#pragma once

#include <gtest/gtest.h>

#include <chrono>

// spaceAt, when given, is when Space was pressed.
inline void ChooseUpdate(xs::Display& x, xs::Program& game, std::chrono::steady_clock::time_point* spaceAt = nullptr) {
  const Window w = x.FindWindow(game.pid, 15000);
  ASSERT_NE(w, 0u) << "the game opened no window";
  x.Focus(w);
  xs::Pause(1500);  // the menu starts after its half-second pause
  for (int i = 0; i < 5; ++i) x.Tap(XK_Down);
  if (spaceAt) *spaceAt = std::chrono::steady_clock::now();
  x.Tap(XK_space);  // "Update"
  EXPECT_EQ(game.Wait(10000), 0) << "the game ends at once";
}
