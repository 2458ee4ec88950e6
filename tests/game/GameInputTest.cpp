/*
 * Feeds single key events to a started game and checks what they change: the fighter's position,
 * the laser, the barrier, the wall sound and the result that ends the game. Each test takes a game
 * already in play from the fixture and sets fields by hand where it needs a special state. The
 * handlers act within the call, so their effects are read straight afterwards; time is moved by
 * hand where recharging or a delayed flag matters.
 */
#include "sound/SoundBuffer.h"
#include "tests/game/GameFixture.h"

namespace {

// A failure's trace shows these as plain numbers: 0 for PRE, 1 for DOWN, 2 for UP.
enum Entry { PRE, DOWN, UP };
constexpr UINT VK_Z = 0x5A;

// Runs exactly one handler, so a key that acts through the wrong entry point is not masked by the
// others.
void Send(CSceenGame& g, Entry e, UINT key) {
  if (e == PRE) g.OnPreTranslateKey(key);
  if (e == DOWN) g.OnKeyDown(key);
  if (e == UP) g.OnKeyUp(key);
}

}  // namespace

TEST_F(GameTest, EachKeyActsOnlyThroughItsEntryPointAndInItsPhases) {
  struct Case {
    int phase;
    UINT key;
    Entry entry;
    int dx;       // fighter move
    bool fires;   // laser on
    bool raises;  // barrier up
    int result;   // m_nResult afterwards
    // Rows that stop at the result get 10 points and permission to leave. A trailing 0 makes a
    // scoreless game, where Space gives GAME_END_NOSCORE instead of GAME_END_REGISTER; a trailing
    // 10, 0 keeps the score but withholds the permission.
    int score = 10;
    BYTE mayLeave = 1;
  };
  const Case cases[] = {
      {PHASE_PLAY, VK_LEFT, PRE, -10, false, false, RESULT_NONE},
      {PHASE_PLAY, VK_RIGHT, PRE, 10, false, false, RESULT_NONE},
      {PHASE_PLAY, VK_RIGHT, DOWN, 10, false, false, RESULT_NONE},
      {PHASE_PLAY, VK_RIGHT, UP, 0, false, false, RESULT_NONE},
      {PHASE_TUTORIAL, VK_RIGHT, PRE, 0, false, false, RESULT_NONE},
      {PHASE_TUTORIAL, VK_LEFT, DOWN, -10, false, false, RESULT_NONE},
      {PHASE_ANNOUNCE, VK_RIGHT, DOWN, 0, false, false, RESULT_NONE},
      {PHASE_LOST, VK_LEFT, PRE, 0, false, false, RESULT_NONE},
      {PHASE_PLAY, VK_SPACE, PRE, 0, false, false, RESULT_NONE},
      {PHASE_PLAY, VK_SPACE, DOWN, 0, false, false, RESULT_NONE},
      {PHASE_PLAY, VK_SPACE, UP, 0, true, false, RESULT_NONE},
      {PHASE_TUTORIAL, VK_SPACE, UP, 0, true, false, RESULT_NONE},
      {PHASE_ANNOUNCE, VK_SPACE, UP, 0, false, false, RESULT_NONE},
      {PHASE_LOST, VK_SPACE, UP, 0, false, false, RESULT_NONE},
      {PHASE_PLAY, VK_Z, UP, 0, false, true, RESULT_NONE},
      {PHASE_TUTORIAL, VK_Z, UP, 0, false, true, RESULT_NONE},
      {PHASE_PLAY, VK_Z, DOWN, 0, false, false, RESULT_NONE},
      {PHASE_GAMEOVER, VK_Z, UP, 0, false, false, RESULT_NONE},
      {PHASE_PLAY, 0x41, UP, 0, false, false, RESULT_NONE},
      {PHASE_PLAY, VK_ESCAPE, DOWN, 0, false, false, RESULT_NONE},
      {PHASE_PLAY, VK_ESCAPE, UP, 0, false, false, GAME_END_MENU},
      {PHASE_TUTORIAL, VK_ESCAPE, UP, 0, false, false, GAME_END_MENU},
      {PHASE_ANNOUNCE, VK_ESCAPE, UP, 0, false, false, GAME_END_MENU},
      {PHASE_LOST, VK_ESCAPE, UP, 0, false, false, GAME_END_MENU},
      {PHASE_GAMEOVER, VK_ESCAPE, UP, 0, false, false, GAME_END_MENU},
      {PHASE_FINAL, VK_ESCAPE, UP, 0, false, false, GAME_END_MENU},
      {PHASE_GAMEOVER, VK_SPACE, UP, 0, false, false, GAME_END_REGISTER},
      {PHASE_GAMEOVER, VK_SPACE, UP, 0, false, false, GAME_END_NOSCORE, 0},
      {PHASE_GAMEOVER, VK_SPACE, UP, 0, false, false, RESULT_NONE, 10, 0},
      {PHASE_FINAL, VK_SPACE, UP, 0, false, false, GAME_END_REGISTER},
      {PHASE_FINAL, VK_SPACE, UP, 0, false, false, RESULT_NONE, 10, 0},
      {PHASE_FINAL, VK_SPACE, DOWN, 0, false, false, RESULT_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << c.phase << " key " << c.key << " entry " << c.entry);
    clock.Set(kStart);
    CSceenGame& g = PlayingGame();
    // Overwritten after the opening announcement has ended, so even the PHASE_ANNOUNCE rows run
    // with nothing being said: Escape acts at once there, while during a running announcement it
    // takes effect at the end.
    g.m_nPhase = c.phase;
    g.m_nScore = c.score;
    g.m_bMayLeave = c.mayLeave;
    const int x = g.m_Fighter.m_x;
    // Starting the game may already have asked for paints, so only the difference counts.
    const int paints = wnd.m_paintRequests;
    Send(g, c.entry, c.key);
    EXPECT_EQ(g.m_Fighter.m_x - x, c.dx);
    EXPECT_EQ(g.m_Lazer.m_nState, c.fires ? 1 : 0);
    EXPECT_EQ(g.m_Baria.m_nState, c.raises ? 1 : 0);
    EXPECT_EQ(g.m_nBaria, c.raises ? 2 : 3);
    EXPECT_EQ(g.m_nResult, c.result);
    EXPECT_EQ(wnd.m_paintRequests - paints, c.entry == UP ? 1 : 0);  // every release asks for a paint
    if (c.fires) {
      // Half the beam's width of 50: a fighter centred on 366 gets a beam over 341..390.
      EXPECT_EQ(g.m_Lazer.m_x, g.FighterCenter() - 25);
      EXPECT_EQ(g.m_Lazer.m_y + g.m_Lazer.m_cy, gt::kHeight - 20 - 20);  // 10 above the fighter
    }
    // Destroyed before the next case turns the clock back, so no game sees time run backwards.
    game.reset();
  }
}

TEST_F(GameTest, TheWallsBumpFromTheirOwnSide) {
  REQUIRE_SOUND();
  CSceenGame& g = PlayingGame();
  CFighter& f = g.m_Fighter;
  const int w = gt::kWidth;
  // Right: the test comes before the move, so the fighter may end past the
  // wall; the next press brings it back and bumps.
  f.m_x = w - 40;
  g.OnPreTranslateKey(VK_RIGHT);
  EXPECT_EQ(f.m_x, w - 30);
  EXPECT_EQ(gt::Buffer(f.m_SoundPlay, f.m_nWallSound), nullptr);  // no bump yet
  g.OnPreTranslateKey(VK_RIGHT);
  EXPECT_EQ(f.m_x, w - 41);
  // The buffer first exists with the first bump. The later cases read their pan through this same
  // pointer, so the player has to keep the buffer across StopSound.
  const SoundBuffer* bump = gt::Buffer(f.m_SoundPlay, f.m_nWallSound);
  ASSERT_NE(bump, nullptr);
  EXPECT_TRUE(gt::IsPlaying(f.m_SoundPlay, f.m_nWallSound));
  // Even the first bump of the game is heard from its side.
  EXPECT_EQ(bump->GetPan(), 10000);
  // 100 dB down is a gain of 1e-5, a tenth of this limit.
  EXPECT_LT(bump->LeftGain(), 1e-4);  // the far side is 100 dB down
  EXPECT_GT(bump->RightGain(), 0.5);

  struct Case {
    int from;
    UINT key;
    int to;
    LONG pan;  // 0: no bump
  };
  // The limits are not symmetrical: a left press bumps from 0 or less and ends at 1, a right press
  // bumps beyond w - 40 and ends at w - 41. Moving away from a wall never bumps, even from -5.
  const Case cases[] = {{-5, VK_RIGHT, 5, 0}, {-5, VK_LEFT, 1, -10000},     {0, VK_LEFT, 1, -10000},
                        {1, VK_LEFT, -9, 0},  {w - 40, VK_LEFT, w - 50, 0}, {w - 39, VK_RIGHT, w - 41, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " key " << c.key);
    // Otherwise a bump still sounding from the case before would pass for a new one.
    f.m_SoundPlay.StopSound(f.m_nWallSound);
    f.m_x = c.from;
    g.OnPreTranslateKey(c.key);
    EXPECT_EQ(f.m_x, c.to);
    EXPECT_EQ(gt::IsPlaying(f.m_SoundPlay, f.m_nWallSound), c.pan != 0);
    if (c.pan != 0) {
      EXPECT_EQ(bump->GetPan(), c.pan);
    }
  }
}

TEST_F(GameTest, SpaceWhileRechargingOnlySaysSo) {
  REQUIRE_SOUND();
  CSceenGame& g = PlayingGame();
  CLazer& l = g.m_Lazer;
  g.OnKeyUp(VK_SPACE);
  ASSERT_EQ(l.m_nState, 1);
  const DWORD fired = l.m_dwFireTime;
  clock.Advance(300);
  g.OnKeyUp(VK_SPACE);  // the beam is still on: nothing at all
  EXPECT_EQ(l.m_dwFireTime, fired);
  EXPECT_FALSE(gt::IsPlaying(l.m_SoundPlay, l.m_nLazerNoneSound));
  clock.Advance(300);
  g.OnKeyUp(VK_SPACE);  // over, but not recharged
  // No tick or frame has run since the shot, so the key handler itself has to end the beam, 600 ms
  // after firing.
  EXPECT_EQ(l.m_nState, 0);
  EXPECT_EQ(l.m_dwFireTime, fired);
  EXPECT_TRUE(gt::IsPlaying(l.m_SoundPlay, l.m_nLazerNoneSound));
  EXPECT_FALSE(gt::IsPlaying(l.m_SoundPlay, l.m_nLazer1Sound));
  // Counted from the shot, not from the refused press; exactly 2000 ms is enough.
  clock.Set(fired + 2000);
  g.OnKeyUp(VK_SPACE);
  EXPECT_EQ(l.m_nState, 1);
  EXPECT_EQ(l.m_dwFireTime, fired + 2000);
}

TEST_F(GameTest, SpaceEndsAFinishedGameFromTheTickAfterTheLoss) {
  CSceenGame& g = PlayingGame();
  // The last fighter, so the hit leads to PHASE_GAMEOVER and not to PHASE_LOST.
  g.m_nLives = 1;
  PlaceUfoForNextTick(FirstUfo(), 0, g.m_Fighter.m_y);
  Tick();
  ASSERT_EQ(g.m_nPhase, PHASE_GAMEOVER);
  g.OnKeyUp(VK_SPACE);
  EXPECT_EQ(g.m_nResult, RESULT_NONE);  // too early: the flag comes with the next tick
  Tick();
  g.OnKeyUp(VK_SPACE);
  EXPECT_EQ(g.m_nResult, GAME_END_NOSCORE);  // before the spoken sequence, which never comes
}
