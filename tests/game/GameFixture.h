// A game scene on a virtual clock, a seeded generator and an off-screen
// window of the game's size, with the test assets as its base folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/SceenGame.h"
#include "platform/Gdi.h"
#include "platform/Random.h"
#include "tests/game/GameTestSupport.h"

class GameTest : public ::testing::Test {
 protected:
  static constexpr DWORD kStart = 100000;

  void SetUp() override {
    sound = gt::LoopbackReady();
    plat::srand(12345);
  }
  void TearDown() override { game.reset(); }

  CSceenGame& StartGame(int mode = kGameModeGame) {
    game = std::make_unique<CSceenGame>();
    game->m_nMode = mode;
    game->Start(&wnd, gt::SharedAssets().dir);
    return *game;
  }

  // One timer tick, 100 ms after the last.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock.Advance(100);
      game->Tick();
    }
  }

  // Ticks until the announced stage (or tutorial) has begun.
  void TickUntilPlaying() {
    for (int i = 0; i < 200 && (game->m_Announce.Running() || game->m_nPhase == PHASE_ANNOUNCE); ++i) Tick();
  }

  // Ticks until the announcement being said has ended, the timeline (if
  // any) looking after each.
  void SayToTheEnd(gt::Timeline* timeline = nullptr) {
    if (timeline) timeline->Look();
    for (int i = 0; i < 200 && game->m_Announce.Running(); ++i) {
      Tick();
      if (timeline) timeline->Look();
    }
  }

  // A started game in its first stage with the first UFO in the air.
  CSceenGame& PlayingGame() {
    StartGame();
    TickUntilPlaying();
    return *game;
  }

  // Puts a UFO so that after its next move its centre is dx right of the
  // fighter centre, at height y, moving right.
  void PlaceUfoForNextTick(CUfo& u, int dx, int y) {
    u.m_nDirection = 0;
    u.m_x = game->FighterCenter() + dx - u.m_cx / 2 - CUfo::StepFor(u.m_nSpeed);
    u.m_y = y;
  }

  // What the timeline saw, ended by the time the announcement ended, to
  // compare with gt::AtTimes of a list of events and pauses.
  std::vector<std::string> Said(const gt::Timeline& timeline) const {
    std::vector<std::string> said = timeline.timed;
    said.push_back(std::to_string(clock.m_now - timeline.t0) + " end");
    return said;
  }

  CUfo& FirstUfo() { return *game->m_arrUfo.at(0); }

  gt::PauseClock clock{kStart};
  gt::ClockGuard clockGuard{clock};
  plat::OffscreenWnd wnd{gt::kWidth, gt::kHeight};
  std::unique_ptr<CSceenGame> game;
  bool sound = false;
};

#define REQUIRE_SOUND() \
  if (!sound) GTEST_SKIP() << "no loopback sound device"
