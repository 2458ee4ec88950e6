/*
 * Plays the tutorial on the virtual clock and checks its thirteen steps: the text and clip of
 * each, the UFO and missile that some bring in, and the return to the menu. The scene's step
 * counter holds the number of steps already done, so its value before a tick is the index of the
 * step which that tick carries out. Steps are 6000 ms apart and go on whatever happens to the
 * fighter, and the tests rely on both.
 */
#include "tests/game/GameFixture.h"

namespace {

using Lines = std::vector<std::string>;

// Indexed by step from 0. The lines are compared for equality, so leading and trailing spaces and
// the doubled full stop count.
const Lines kTexts[13] = {
    {"You control [The fighter]", " and shoot down a UFO."},
    {"The UFO appears from the left."},
    {"When the UFO arrives at the right-side end,", "the UFO go to the left,And the UFO approaches."},
    {"When there is a UFO to the left than a fighter,", " You hear a sound from the left speaker."},
    {"When there is a UFO to the right than a fighter,", " You hear a sound from a right speaker."},
    {"When You are in right above,", " You push the space key, ", " and please shoot it down with a laser."},
    {"[The fighter] moves with right and left key."},
    {"The UFO may appear from the right", "Plural UFO may appear."},
    {"When a UFO goes down to the bottom,", " [The fighter] is destroyed."},
    {"The UFO shoots a missile.", " When [The fighter] crashes into a missile,", "it is destroyed."},
    {"[The fighter] is three planes.."},
    {"You can make a barrier for two seconds,", "when You push the Z key."},
    {"The barrier can prevent a missile."},
};

}  // namespace

TEST_F(GameTest, TheTutorialReadsThirteenStepsAndReturnsToTheMenu) {
  CSceenGame& g = StartGame(kGameModeTutorial);
  TickUntilPlaying();
  ASSERT_EQ(g.m_nPhase, PHASE_TUTORIAL);
  const DWORD began = clock.m_now;
  EXPECT_EQ(began, kStart + 1000 + 4100);
  EXPECT_TRUE(g.m_arrUfo.empty());

  std::vector<DWORD> stepTimes;
  int shotAt = -1;
  std::set<int> playing = gt::PlayingIds(g.m_SoundPlay);
  size_t maxUfos = 0, maxMisiles = 0;
  // The time limit keeps a tutorial that never ends from hanging the test. It lies above the 79000
  // ms expected below.
  while (g.m_nResult == RESULT_NONE && clock.m_now < began + 100000) {
    // These values are taken before the tick because step 9 fires from where the UFO stood before
    // its own move of that tick, and step 8 needs the old direction to tell whether the UFO has
    // just turned.
    const int step = g.m_nTutorialStep;
    const CUfo* first = g.m_arrUfo.empty() ? nullptr : g.m_arrUfo[0].get();
    const int ux = first ? first->m_x : 0, uy = first ? first->m_y : 0, udir = first ? first->m_nDirection : 0;
    Tick();
    maxUfos = std::max(maxUfos, g.m_arrUfo.size());
    maxMisiles = std::max(maxMisiles, g.m_arrMisile.size());
    EXPECT_EQ(g.m_nPhase, PHASE_TUTORIAL);
    if (g.m_nTutorialStep == step) continue;

    SCOPED_TRACE(step);
    stepTimes.push_back(clock.m_now - began);
    EXPECT_EQ(g.m_arrLines, kTexts[step]);
    const std::set<int> now = gt::PlayingIds(g.m_SoundPlay);
    if (sound) {
      // The clip has to be new: playing now, but not when the step before was checked.
      EXPECT_TRUE(now.count(20 + step) && !playing.count(20 + step)) << "text clip " << step + 1;
    }
    playing = now;
    if (step == 1) {
      ASSERT_EQ(g.m_arrUfo.size(), 1u);
      EXPECT_EQ(g.m_arrUfo[0]->m_y, 80);
      EXPECT_EQ(g.m_arrUfo[0]->m_x, 1 + 10);  // launched, then its first move
    }
    if (step == 8) {
      const bool turned = g.m_arrUfo[0]->m_nDirection != udir;
      // The step sets the UFO to y = 50 and it still moves in the same tick. If that move reaches
      // a side, it turns and drops two heights, 2 * 20 = 40.
      EXPECT_EQ(g.m_arrUfo[0]->m_y, 50 + (turned ? 40 : 0));
    }
    if (step == 9) {
      ASSERT_EQ(g.m_arrMisile.size(), 1u);
      EXPECT_EQ(g.m_arrMisile[0]->m_x, ux - 5);
      EXPECT_EQ(g.m_arrMisile[0]->m_y, uy + 10);
    }
    if (step == 5) {
      // Right under the UFO: the laser fires and sounds but passes through.
      CUfo& u = *g.m_arrUfo[0];
      PlaceUfoForNextTick(u, 0, u.m_y);
      g.OnKeyUp(VK_SPACE);
      ASSERT_EQ(g.m_Lazer.m_nState, 1);
      if (sound) {
        EXPECT_TRUE(gt::IsLooping(g.m_Lazer.m_SoundPlay, g.m_Lazer.m_nLazer1Sound));
      }
      // An extra tick inside the loop does no harm to the step times, as the next step is almost
      // 6000 ms away.
      Tick();
      EXPECT_TRUE(g.m_Lazer.IsActive());
      // Shows that the beam does cover the UFO, so its survival is the tutorial's doing and not a
      // miss.
      EXPECT_TRUE(g.m_Lazer.HitTest(u.m_x, u.m_y, u.m_x + u.m_cx, u.m_y + u.m_cy));
      EXPECT_EQ(u.m_nState, kObjAlive);
      EXPECT_EQ(g.m_nScore, 0);
      shotAt = step;
    }
  }
  EXPECT_EQ(g.m_nResult, GAME_END_MENU);
  EXPECT_EQ(clock.m_now - began, 79000u);
  EXPECT_EQ(shotAt, 5);
  std::vector<DWORD> want;
  // Thirteen times: 1000, 7000 and so on up to 73000. The menu follows one more interval after the
  // last, at 79000.
  for (DWORD t = 1000; t <= 73000; t += 6000) want.push_back(t);
  EXPECT_EQ(stepTimes, want);
  EXPECT_EQ(maxUfos, 1u);     // no launches by timer or removal
  EXPECT_EQ(maxMisiles, 1u);  // and no firing but step 9's
  EXPECT_EQ(g.m_nLives, 3);
}

TEST_F(GameTest, EscapeLeavesTheTutorialAtOnce) {
  CSceenGame& g = StartGame(kGameModeTutorial);
  TickUntilPlaying();
  // Two hundred ticks are 20 seconds, enough for the steps at 1, 7, 13 and 19 seconds.
  Tick(200);
  ASSERT_GT(g.m_nTutorialStep, 2);
  g.OnKeyUp(VK_ESCAPE);
  EXPECT_EQ(g.m_nResult, GAME_END_MENU);
}

TEST_F(GameTest, TutorialStepsWaitAcrossTheCounterWrap) {
  CSceenGame& g = StartGame(kGameModeTutorial);
  TickUntilPlaying();
  clock.Set(0xFFFFFF00u);
  g.m_dwTutorialNext = 0x100;  // due 512 ms later, after the wrap
  // Compared as plain unsigned numbers, 0xFFFFFF00 is beyond 0x100 and the step would look
  // overdue. It must wait, so the times have to be compared by their wrapped difference.
  g.TutorialStep();
  EXPECT_EQ(g.m_nTutorialStep, 0);
  clock.Set(0x100);
  g.TutorialStep();
  EXPECT_EQ(g.m_nTutorialStep, 1);
}

TEST_F(GameTest, InTheTutorialADestroyedFighterStaysDestroyedAndCostsNothing) {
  // A UFO that comes down on the fighter before step 8: both explode, the
  // UFO goes, no other comes, and steps 8 and 9 have nothing to act on.
  {
    // This reference ends with the block, before the game it belongs to is replaced by the one
    // with the tall missile.
    CSceenGame& g = StartGame(kGameModeTutorial);
    TickUntilPlaying();
    while (g.m_nTutorialStep < 3) Tick();
    PlaceUfoForNextTick(FirstUfo(), 0, g.m_Fighter.m_y);
    Tick();
    EXPECT_EQ(g.m_Fighter.m_nState, kObjExploding);
    EXPECT_EQ(FirstUfo().m_nState, kObjExploding);
    while (g.m_nResult == RESULT_NONE) Tick();
    EXPECT_TRUE(g.m_arrUfo.empty());
    EXPECT_TRUE(g.m_arrMisile.empty());
    EXPECT_EQ(g.m_Fighter.m_nState, kObjFinished);
    EXPECT_EQ(g.m_nLives, 3);
    EXPECT_EQ(g.m_nPhase, PHASE_TUTORIAL);
    EXPECT_EQ(g.m_arrLines, kTexts[12]);
  }
  // The missile of step 9, tall enough to reach the fighter's row.
  gt::ArtSizes tall;
  tall.misileH = 80;
  gt::TestAssets assets(tall);
  clock.Set(kStart);
  game = std::make_unique<CSceenGame>();
  game->m_nMode = kGameModeTutorial;
  game->Start(&wnd, assets.dir);
  CSceenGame& g = *game;
  TickUntilPlaying();
  while (g.m_nTutorialStep < 9 || clock.m_now + 100 < g.m_dwTutorialNext) Tick();
  FirstUfo().m_y = 350;                   // step 9 comes with the next tick
  g.m_Fighter.m_x = FirstUfo().m_x - 20;  // centred under the UFO's left edge
  const int lives = g.m_nLives;
  // From 350 the 80 pixel missile needs 11 falls of 10 to bring its lower edge to 540, the
  // fighter's top. Its own top is then at 460, still short of the 470 beyond which it would
  // vanish, and 20 ticks leave some room.
  for (int i = 0; i < 20 && g.m_Fighter.m_nState == kObjAlive; ++i) Tick();
  EXPECT_EQ(g.m_Fighter.m_nState, kObjExploding);
  ASSERT_EQ(g.m_arrMisile.size(), 1u);
  EXPECT_EQ(g.m_arrMisile[0]->m_nState, kObjFinished);  // struck, and gone with the next pass
  while (g.m_nResult == RESULT_NONE) Tick();
  EXPECT_EQ(g.m_Fighter.m_nState, kObjFinished);
  EXPECT_EQ(g.m_nLives, lives);
  EXPECT_EQ(g.m_nPhase, PHASE_TUTORIAL);
}
