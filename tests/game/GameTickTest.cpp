/*
 * Runs the scene in ticks of 100 virtual milliseconds and checks what they do to UFOs, missiles,
 * the laser, the barrier, lives, score and sounds. The tests put objects straight into a state
 * through their members, seed the generator where the next draw matters, tick, then read members
 * and players back. Many expected numbers rest on the order inside a tick: UFOs are visited newest
 * first, a missile fired in the tick already falls once, and a UFO launched by the timer does not
 * move until the next one. Times are compared with the virtual clock, so nothing depends on real
 * speed.
 */
#include "game/SoundPlacement.h"
#include "sound/SoundBuffer.h"
#include "tests/game/GameFixture.h"

namespace {

// Seeds for which the first RandScaled(n) is, and is not, below a limit.
std::pair<unsigned, unsigned> SeedsAround(int n, int limit) {
  // Zero stands for "not found yet", so a zero in the result means no seed turned up for that
  // side. The search goes on until both sides have one.
  unsigned below = 0, above = 0;
  // Small seeds all start the sequence low; spread them out.
  for (unsigned i = 1; i < 1000 && (!below || !above); ++i) {
    const unsigned seed = i * 2654435761u;
    plat::srand(seed);
    // The scaling has to match RandScaled, or the seeds lose their meaning. With n = 10 a draw of
    // 16384 gives 5.0002, cut to 5, which is below a limit of 6.
    const int v = static_cast<int>(plat::rand() * static_cast<double>(n) / 32767.0);
    (v < limit ? below : above) = seed;
  }
  return {below, above};
}

// Fires as a Space release does: a beam whose time is over is ended first.
bool Shoot(CSceenGame& g) {
  if (g.m_Lazer.IsActive()) return false;
  // The beam's lower end lies 20 pixels above the fighter's height from the bottom: 570 - 20 - 20
  // = 530 with the default pictures, while the fighter's top is at 540.
  return g.m_Lazer.Fire(g.FighterCenter(), gt::kHeight - g.m_Fighter.m_cy - 20);
}

// Puts a UFO into its explosion without a hit, so no score is added on the way. Frame 20 is the
// last one a UFO lives through, so passing 20 makes the next tick remove it.
void Explode(CUfo& u, int frame) {
  u.m_nState = kObjExploding;
  u.m_nFrame = frame;
}

}  // namespace

TEST_F(GameTest, UfosSweepByTheirStageStepAndDropAtEachSide) {
  // Pixels moved per call of Move, indexed by speed minus one.
  const int steps[] = {10, 12, 14, 16, 20, 23, 32, 36, 48, 53};
  for (int s = 1; s <= 10; ++s) {
    SCOPED_TRACE(s);
    CUfo u;
    u.Init(&wnd, gt::SharedAssets().dir);
    u.m_nSpeed = s;
    u.m_cx = 40;
    u.m_cy = 20;
    EXPECT_EQ(CUfo::StepFor(s), steps[s - 1]);
    const int step = steps[s - 1];

    // Rightward, short of the side: no turn.
    u.m_x = gt::kWidth - 40 - step - 1;
    // At speed 1 the UFO starts at 732 - 40 - 10 - 1 = 681 and moves to 691. Its right edge is
    // then 731, one pixel short of the turn.
    u.m_y = 80;
    u.Move();
    EXPECT_EQ(u.m_x, gt::kWidth - 41);
    EXPECT_EQ(u.m_nDirection, 0);
    EXPECT_EQ(u.m_y, 80);
    // The right edge reaches W: turn and drop two heights, not pulled back.
    u.m_x += 1 - step;
    // Still at speed 1: 691 + 1 - 10 = 682 moves to 692, so the right edge is exactly 732.
    // Touching the side is enough to turn, and the drop is 2 * 20 = 40 pixels.
    u.Move();
    EXPECT_EQ(u.m_x, gt::kWidth - 40);
    EXPECT_EQ(u.m_nDirection, 1);
    EXPECT_EQ(u.m_y, 120);
    // Leftward: x = 0 is still inside, x < 0 turns.
    u.m_x = step;
    u.Move();
    EXPECT_EQ(u.m_x, 0);
    EXPECT_EQ(u.m_nDirection, 1);
    // One more step leaves the UFO outside at -10 for speed 1. It stays there after turning, since
    // the next rightward step brings it back in.
    u.Move();
    EXPECT_EQ(u.m_x, -step);
    EXPECT_EQ(u.m_nDirection, 0);
    EXPECT_EQ(u.m_y, 160);
  }
}

TEST_F(GameTest, UfosEnterLeftInStageOneAndFromEitherSideLater) {
  CSceenGame& g = PlayingGame();
  const CUfo& first = FirstUfo();
  EXPECT_EQ(first.m_x, 1);
  EXPECT_EQ(first.m_y, 80);
  EXPECT_EQ(first.m_nDirection, 0);
  EXPECT_EQ(first.m_nSpeed, 1);
  EXPECT_EQ(first.m_cx, 40);

  // Stage 1 never asks the generator.
  plat::srand(7);
  // The first value after seeding is kept, then the same seed is set again. If the launch had
  // drawn a number, the draw after it would be the second of the sequence and differ from this
  // one.
  const int firstValue = plat::rand();
  plat::srand(7);
  g.SpawnUfo(false);
  EXPECT_EQ(g.m_arrUfo.back()->m_x, 1);
  EXPECT_EQ(plat::rand(), firstValue);

  // From stage 2, RandScaled(10) > 5 brings it in at the right edge.
  g.m_nStage = 2;
  // "Greater than 5" on whole numbers is the same as "not below 6", hence the limit of 6. The
  // first seed therefore keeps the UFO on the left and the second sends it to the right.
  const auto [left, right] = SeedsAround(10, 6);
  plat::srand(left);
  g.SpawnUfo(false);
  EXPECT_EQ(g.m_arrUfo.back()->m_x, 1);
  EXPECT_EQ(g.m_arrUfo.back()->m_nDirection, 0);
  // Three UFOs are out by now, which is the whole of stage one's share, so the share is raised to
  // leave room for the fourth.
  g.m_nUfoPerStage = 10;
  plat::srand(right);
  g.SpawnUfo(false);
  EXPECT_EQ(g.m_arrUfo.back()->m_x, gt::kWidth - 40);
  EXPECT_EQ(g.m_arrUfo.back()->m_nDirection, 1);
  EXPECT_EQ(g.m_arrUfo.back()->m_nSpeed, 2);
}

TEST_F(GameTest, ShootingAUfoScoresSpeaksAndBringsTheNextOne) {
  REQUIRE_SOUND();
  CSceenGame& g = PlayingGame();
  PlaceUfoForNextTick(FirstUfo(), 0, 200);
  ASSERT_TRUE(Shoot(g));
  Tick();
  EXPECT_EQ(FirstUfo().m_nState, kObjExploding);
  EXPECT_FALSE(gt::IsPlaying(FirstUfo().m_SoundPlay, FirstUfo().m_nLoopSound));
  EXPECT_TRUE(gt::IsPlaying(FirstUfo().m_SoundPlay, FirstUfo().m_nExplosionSound));
  // A hit is worth 10 points. The spoken number is clip 32 plus a tenth of the score, so 10 plays
  // clip 33 and, further down, 20 plays clip 34.
  EXPECT_EQ(g.m_nScore, 10);
  EXPECT_EQ(g.m_arrLines, (std::vector<std::string>{"SCORE 10"}));
  EXPECT_TRUE(gt::IsPlaying(g.m_SoundPlay, 33));  // number clip 1

  // The tick of the hit leaves the frame at 0, so twenty more bring it to 20 with the UFO still in
  // the list.
  Tick(20);
  ASSERT_EQ(g.m_arrUfo.size(), 1u);
  EXPECT_EQ(FirstUfo().m_nFrame, 20);
  Tick();  // the 21st tick after the hit removes it and launches the next
  ASSERT_EQ(g.m_arrUfo.size(), 1u);
  EXPECT_EQ(FirstUfo().m_nState, kObjAlive);
  EXPECT_EQ(FirstUfo().m_x, 1);
  EXPECT_EQ(g.m_nUfoSpawned, 2);
  EXPECT_EQ(g.m_dwNextSpawn, clock.m_now + 8000);

  // The second one, after the laser has recharged.
  clock.Advance(2000);
  // Ten pixels off centre is still a hit, because the narrow beam reaches 25 pixels to each side.
  // The 2100 ms up to the end of this tick also stay short of the 8000 ms launch timer, so the
  // list keeps its one UFO.
  PlaceUfoForNextTick(FirstUfo(), 10, 300);
  ASSERT_TRUE(Shoot(g));
  Tick();
  EXPECT_EQ(g.m_arrLines, (std::vector<std::string>{"SCORE 20"}));
  EXPECT_TRUE(gt::IsPlaying(g.m_SoundPlay, 34));
}

TEST_F(GameTest, ScoresBeyondTheNumberClipsAreNotSpoken) {
  REQUIRE_SOUND();
  CSceenGame& g = PlayingGame();
  g.m_nScore = 3000;
  // The last check wants no clip at all on the scene's player, so one left from the start of the
  // stage has to be silenced first.
  g.m_SoundPlay.StopSound(10);
  PlaceUfoForNextTick(FirstUfo(), 0, 200);
  g.m_Lazer.Fire(g.FighterCenter(), 500);
  Tick();
  EXPECT_EQ(g.m_nScore, 3010);
  EXPECT_EQ(g.m_arrLines, (std::vector<std::string>{"SCORE 3010"}));
  EXPECT_TRUE(gt::PlayingIds(g.m_SoundPlay).empty());
}

TEST_F(GameTest, ARemovalLaunchesAtOnceUnlessTheTimerJustDid) {
  struct Case {
    const char* name;
    long long nextSpawnFromNow;  // relative to the tick's time; 0 = off
  };
  // Removal and timer can both ask for a launch in one tick. The count must go from 1 to 2 in the
  // three cases, so a timer that is off or not yet due does not hold the new UFO back, and one
  // that is due does not add a second.
  for (const Case& c : {Case{"timer off", 0}, Case{"timer armed for later", 3000}, Case{"timer due this tick", -50}}) {
    SCOPED_TRACE(c.name);
    clock.Set(kStart);
    CSceenGame& g = PlayingGame();
    const DWORD now = clock.m_now + 100;
    g.m_dwNextSpawn = c.nextSpawnFromNow ? static_cast<DWORD>(now + c.nextSpawnFromNow) : 0;
    Explode(FirstUfo(), 20);
    Tick();
    // Exactly one new UFO either way, and the timer restarted from now.
    EXPECT_EQ(g.m_arrUfo.size(), 1u);
    EXPECT_EQ(g.m_nUfoSpawned, 2);
    EXPECT_EQ(g.m_dwNextSpawn, now + 8000);
  }
}

TEST_F(GameTest, TimedLaunchesUntilAllAreOutThenTheStageIsCleared) {
  CSceenGame& g = PlayingGame();
  EXPECT_EQ(g.m_dwNextSpawn, 0u);  // the first UFO leaves the timer off
  // The ticks at 100 and 200 ms come too early and the one at 300 ms launches. The timer is then
  // set from the time of that tick, not from the 250 ms at which it was due.
  g.m_dwNextSpawn = clock.m_now + 250;
  Tick(2);
  EXPECT_EQ(g.m_arrUfo.size(), 1u);
  Tick();
  ASSERT_EQ(g.m_arrUfo.size(), 2u);
  EXPECT_EQ(g.m_dwNextSpawn, clock.m_now + 8000);

  clock.Advance(8000);
  Tick();
  ASSERT_EQ(g.m_nUfoSpawned, 3);
  // The timer runs out once more with the three UFOs of the stage already launched. That tick adds
  // none, notes that the launches are over and turns the timer off.
  clock.Advance(8000);
  Tick();  // nothing left to launch
  EXPECT_EQ(g.m_arrUfo.size(), 3u);
  EXPECT_EQ(g.m_bAllSpawned, 1);
  EXPECT_EQ(g.m_dwNextSpawn, 0u);

  // Two of the three UFOs go in one tick, and the phase has to stay as it is: the stage ends when
  // the launches are over and the list is empty as well.
  Explode(*g.m_arrUfo[0], 20);
  Explode(*g.m_arrUfo[2], 20);
  Tick();
  EXPECT_EQ(g.m_nPhase, PHASE_PLAY);
  Explode(*g.m_arrUfo[0], 20);
  gt::Timeline timeline(g, clock);
  timeline.t0 += 100;  // the next tick
  Tick();
  SayToTheEnd(&timeline);
  EXPECT_EQ(g.m_nPhase, PHASE_ANNOUNCE);
  EXPECT_EQ(g.m_nStage, 2);
  EXPECT_EQ(g.m_nUfoPerStage, 6);
  EXPECT_EQ(g.m_dwSpawnInterval, 8000u);
  if (sound) {
    // AtTimes turns the pauses into running times: clip 3 at 0, the message at 2000, clip 11 at
    // 3000 and the end at 4000 ms. The start was moved by 100 ms above so that 0 is the tick that
    // clears the stage.
    EXPECT_EQ(Said(timeline),
              gt::AtTimes({"clip 3", "pause 2000", "msg1 STAGE 2 ", "pause 1000", "clip 11", "pause 1000"}));
  }
}

TEST_F(GameTest, AUfoOverTheFighterRollsToFireAtMostEveryTwoSeconds) {
  CSceenGame& g = PlayingGame();
  g.m_nStage = 10;  // one chance in two
  // The chance is 5 in 100 for each stage number, so at stage 10 a draw below 50 fires.
  const auto [fires, holds] = SeedsAround(100, 50);
  struct Case {
    int dx;
    int lastShotAgo;  // ms before the tick, 0 = never rolled
    unsigned seed;
    bool rolls, fires;
  };
  // Both limits are strict. The UFO is 40 wide, so a centre 19 pixels away is over the fighter and
  // 20 is not; a roll 2000 ms ago still blocks the next one and 2001 no longer does.
  const Case cases[] = {
      {0, 0, fires, true, true},    {19, 0, fires, true, true},    {-19, 0, holds, true, false},
      {20, 0, fires, false, false}, {-20, 0, fires, false, false}, {0, 2000, fires, false, false},
      {0, 2001, fires, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dx=" << c.dx << " ago=" << c.lastShotAgo);
    g.m_arrMisile.clear();
    CUfo& u = FirstUfo();
    PlaceUfoForNextTick(u, c.dx, 200);
    const DWORD now = clock.m_now + 100;
    u.m_dwLastShot = c.lastShotAgo ? now - static_cast<DWORD>(c.lastShotAgo) : 0;
    const DWORD before = u.m_dwLastShot;
    // Seeding comes right before the tick so that the roll is the first draw. Anything drawn in
    // between would use up the chosen value.
    plat::srand(c.seed);
    Tick();
    // The time is noted for the roll, not for the shot: the case with dx -19 fires nothing and
    // must still wait its two seconds.
    EXPECT_EQ(u.m_dwLastShot, c.rolls ? now : before);
    ASSERT_EQ(g.m_arrMisile.size(), c.fires ? 1u : 0u);
    if (c.fires) {
      // Centred on the UFO's left edge, level with its top.
      EXPECT_EQ(g.m_arrMisile[0]->m_x, u.m_x - 5);
      EXPECT_EQ(g.m_arrMisile[0]->m_y, u.m_y + 10);  // and has made its first fall
    }
  }
}

TEST_F(GameTest, MissilesFallTenPixelsATickAndVanishSilentlyNearTheBottom) {
  REQUIRE_SOUND();
  CSceenGame& g = PlayingGame();
  g.m_arrUfo.clear();
  g.m_bAllSpawned = 0;
  g.m_nUfoSpawned = 0;
  g.m_nUfoPerStage = 0;  // keeps the stage from being cleared
  g.FireMissile(100, 300);
  // The list owns this missile, so the reference must not be used after the tick that empties the
  // list. That is why the sounds at the end of a fall are checked on a separate missile.
  CMisile& m = *g.m_arrMisile.at(0);
  EXPECT_EQ(m.m_x, 95);
  EXPECT_TRUE(gt::IsLooping(m.m_SoundPlay, m.m_nFlightSound));
  EXPECT_TRUE(gt::IsLooping(m.m_SoundPlay, m.m_nPinchSound));
  // The last height survived is 570 - 100 = 470, since the missile goes when its top is beyond
  // that line. Starting at 300, it takes 17 ticks to get there.
  for (int y = 310; y <= 470; y += 10) {
    Tick();
    ASSERT_EQ(g.m_arrMisile.size(), 1u);
    EXPECT_EQ(m.m_y, y);
    // The pitch follows the height after the move. The product is cut to a whole number before it
    // is compared, so the factor has to be applied before the cast.
    EXPECT_EQ(gt::Buffer(m.m_SoundPlay, m.m_nFlightSound)->GetFrequency(),
              static_cast<DWORD>(placement::MisileFrequency(y, gt::kHeight).value * 1.1));
  }
  Tick();  // 480 > 570 - 100
  EXPECT_TRUE(g.m_arrMisile.empty());

  // The same fall on its own, to hear that it goes without a bang.
  CMisile solo;
  solo.Init(&wnd, gt::SharedAssets().dir);
  solo.m_y = 470;
  solo.StartSound();
  solo.Step();
  EXPECT_EQ(solo.m_nState, kObjFinished);
  EXPECT_FALSE(gt::IsPlaying(solo.m_SoundPlay, solo.m_nFlightSound));
  EXPECT_FALSE(gt::IsPlaying(solo.m_SoundPlay, solo.m_nPinchSound));
  EXPECT_FALSE(gt::IsPlaying(solo.m_SoundPlay, solo.m_nExplosionSound));
}

TEST_F(GameTest, AMissileLowAndNearlyAboveSoundsItsWarningInstead) {
  REQUIRE_SOUND();
  CMisile m;
  m.Init(&wnd, gt::SharedAssets().dir);
  m.m_cx = 10;
  m.StartSound();
  const int target = 400;
  struct Case {
    int centre, y;
  };
  // The cases lie close to two limits: 301 is 99 pixels from the target and 300 is 100, while 342
  // is three fifths of the height 570 and 343 is just below it on the screen.
  for (const Case& c : {Case{400, 343}, Case{350, 400}, Case{301, 343}, Case{300, 343}, Case{400, 342}}) {
    SCOPED_TRACE(testing::Message() << c.centre << "," << c.y);
    m.m_x = c.centre - 5;
    m.m_y = c.y;
    m.UpdateSound(target);
    // The expected values come from the placement functions themselves, so this checks that
    // UpdateSound passes the right distance and height and sets both buffers, not the shape of the
    // curves.
    const placement::MisileVolumes v = placement::MisileVolume(target - c.centre, c.y, gt::kHeight);
    EXPECT_EQ(gt::Buffer(m.m_SoundPlay, m.m_nFlightSound)->GetVolume(), v.flight);
    EXPECT_EQ(gt::Buffer(m.m_SoundPlay, m.m_nPinchSound)->GetVolume(), v.pinch);
    EXPECT_EQ(gt::Buffer(m.m_SoundPlay, m.m_nPinchSound)->GetPan(), placement::Pan(target - c.centre, gt::kWidth));
  }
}

TEST_F(GameTest, TheLaserFiresForHalfASecondAndRechargesForTwo) {
  REQUIRE_SOUND();
  CSceenGame& g = PlayingGame();
  CLazer& l = g.m_Lazer;
  const DWORD t0 = clock.m_now;
  ASSERT_TRUE(l.Fire(300, 530));
  // The beam is centred on the given x, 300 - 50 / 2 = 275, and runs from y = 50 down to the given
  // 530, which makes it 480 high.
  EXPECT_EQ(l.m_x, 275);
  EXPECT_EQ(l.m_cx, 50);
  EXPECT_EQ(l.m_y, 50);
  EXPECT_EQ(l.m_cy, 480);
  EXPECT_TRUE(gt::IsLooping(l.m_SoundPlay, l.m_nLazer1Sound));
  EXPECT_FALSE(l.Fire(300, 530));  // while on: nothing, not even the refusal
  EXPECT_FALSE(gt::IsPlaying(l.m_SoundPlay, l.m_nLazerNoneSound));

  clock.Set(t0 + 499);
  EXPECT_TRUE(l.IsActive());
  clock.Set(t0 + 500);
  EXPECT_FALSE(l.IsActive());
  // No tick has run since the shot, so it is the call to IsActive that switched the beam off and
  // stopped its sound.
  EXPECT_EQ(l.m_nState, 0);
  EXPECT_FALSE(gt::IsPlaying(l.m_SoundPlay, l.m_nLazer1Sound));

  clock.Set(t0 + 1999);
  // The two seconds count from the shot, not from the end of the beam. A refused shot does not
  // start them again, as the one a millisecond later succeeds.
  EXPECT_FALSE(l.Fire(300, 530));
  EXPECT_TRUE(gt::IsPlaying(l.m_SoundPlay, l.m_nLazerNoneSound));
  clock.Set(t0 + 2000);
  l.m_bWide = 1;
  ASSERT_TRUE(l.Fire(300, 530));
  EXPECT_EQ(l.m_cx, 200);
  EXPECT_EQ(l.m_x, 200);
  EXPECT_TRUE(gt::IsLooping(l.m_SoundPlay, l.m_nLazer2Sound));
}

TEST_F(GameTest, LaserAndBarrierStopMissiles) {
  REQUIRE_SOUND();
  CSceenGame& g = PlayingGame();
  g.m_arrUfo.clear();
  g.m_nUfoPerStage = 0;
  g.m_bAllSpawned = 0;

  // Under the laser: it explodes, and while the beam stays on it is struck
  // again; the bang starts over but the frames run on.
  g.FireMissile(g.FighterCenter(), 100);
  g.m_Lazer.Fire(g.FighterCenter(), 500);
  Tick();
  CMisile& m = *g.m_arrMisile.at(0);
  EXPECT_EQ(m.m_nState, kObjExploding);
  EXPECT_FALSE(gt::IsPlaying(m.m_SoundPlay, m.m_nFlightSound));
  EXPECT_TRUE(gt::IsPlaying(m.m_SoundPlay, m.m_nExplosionSound));
  const int y = m.m_y;
  // These ticks end 400 ms after the shot, inside the beam's 500 ms, so the missile is struck
  // again while its frames go from 0 to 3.
  Tick(3);
  EXPECT_EQ(m.m_nFrame, 3);
  EXPECT_EQ(m.m_y, y);  // an exploding missile no longer falls
  Tick(18);
  EXPECT_TRUE(g.m_arrMisile.empty());

  // Through the barrier band at three quarters of the height.
  ASSERT_TRUE(g.m_Baria.Raise());
  // Three quarters of 570 is 427.5, cut to 427.
  EXPECT_EQ(g.m_Baria.m_y, 427);
  EXPECT_EQ(g.m_Baria.m_cx, 2 * gt::kWidth);
  EXPECT_EQ(g.m_Baria.m_cy, 10);
  g.FireMissile(100, 380);
  Tick(2);
  EXPECT_EQ(g.m_arrMisile.at(0)->m_nState, kObjAlive);  // 400..420
  Tick();
  EXPECT_EQ(g.m_arrMisile.at(0)->m_nState, kObjExploding);  // 410..430 meets 427
}

TEST_F(GameTest, BarriersAreSpentOnlyWhenRaised) {
  REQUIRE_SOUND();
  CSceenGame& g = PlayingGame();
  CBaria& b = g.m_Baria;
  const DWORD t0 = clock.m_now;
  g.UseBaria();
  EXPECT_EQ(b.m_nState, 1);
  EXPECT_EQ(g.m_nBaria, 2);
  EXPECT_TRUE(gt::IsLooping(b.m_SoundPlay, b.m_nBariaSound));

  clock.Set(t0 + 2999);  // still up: nothing happens, nothing is spent
  g.UseBaria();
  EXPECT_EQ(g.m_nBaria, 2);
  EXPECT_EQ(b.m_dwOnTime, t0);

  clock.Set(t0 + 3000);  // its time is over: raised again for one more
  g.UseBaria();
  EXPECT_EQ(g.m_nBaria, 1);
  EXPECT_EQ(b.m_dwOnTime, t0 + 3000);

  g.m_nBaria = 0;
  // The barrier raised at 3000 ms was over at 6000, so at 7000 the refusal can come from nothing
  // but the empty stock.
  clock.Set(t0 + 7000);
  g.UseBaria();
  EXPECT_EQ(b.m_dwOnTime, t0 + 3000);
  EXPECT_TRUE(gt::IsPlaying(b.m_SoundPlay, b.m_nBariaNoneSound));
}

TEST_F(GameTest, EachCollisionInATickCostsAFighter) {
  struct Case {
    int lives, ufos;
    int livesAfter, phase;
  };
  // Two UFOs hitting in the same tick take two fighters, so 3 lives become 1 and 2 become 0. The
  // phase follows from what is left after both.
  for (const Case& c : {Case{3, 1, 2, PHASE_LOST}, Case{3, 2, 1, PHASE_LOST}, Case{2, 2, 0, PHASE_GAMEOVER},
                        Case{1, 1, 0, PHASE_GAMEOVER}}) {
    SCOPED_TRACE(testing::Message() << c.lives << " lives, " << c.ufos << " UFOs");
    clock.Set(kStart);
    CSceenGame& g = PlayingGame();
    g.m_nLives = c.lives;
    g.m_nScore = 40;
    if (c.ufos == 2) g.SpawnUfo(false);
    for (auto& u : g.m_arrUfo) PlaceUfoForNextTick(*u, 0, g.m_Fighter.m_y);
    Tick();
    EXPECT_EQ(g.m_nLives, c.livesAfter);
    EXPECT_EQ(g.m_nPhase, c.phase);
    EXPECT_EQ(g.m_dwPhaseTimeout, clock.m_now + 3000);
    EXPECT_EQ(g.m_Fighter.m_nState, kObjExploding);
    EXPECT_EQ(g.m_Fighter.m_nFrame, 1);  // counted at the end of the same tick
    for (auto& u : g.m_arrUfo) EXPECT_EQ(u->m_nState, kObjExploding);
    if (c.phase == PHASE_GAMEOVER) {
      EXPECT_EQ(g.m_arrLines, (std::vector<std::string>{"SCORE 40   GAME OVER"}));
    }
    if (sound) {
      EXPECT_TRUE(gt::IsPlaying(g.m_Fighter.m_SoundPlay, g.m_Fighter.m_nExplosionSound));
      EXPECT_TRUE(gt::PlayingIds(g.m_SoundPlay).empty());
      for (auto& u : g.m_arrUfo) EXPECT_FALSE(gt::IsPlaying(u->m_SoundPlay, u->m_nLoopSound));
    }
  }
}

TEST_F(GameTest, AUfoLaunchedMoreThanHalfAWindowAwayIsOnItsSideFromTheFirstTick) {
  REQUIRE_SOUND();
  const unsigned enterRight = SeedsAround(10, 6).second;
  struct Case {
    const char* name;
    int stage;
    int fighterCentre;  // 430 pixels from where the UFO enters: between W/2 and 2W/3
    bool left;
  };
  for (const Case& c :
       {Case{"enters left", 1, 21 + 430, true}, Case{"enters right", 2, gt::kWidth - 20 - 430, false}}) {
    SCOPED_TRACE(c.name);
    clock.Set(kStart);
    CSceenGame& g = PlayingGame();
    g.m_arrUfo.clear();
    g.m_nStage = c.stage;
    g.m_Fighter.m_x = c.fighterCentre - g.m_Fighter.m_cx / 2;
    // Due before the coming tick at +100 ms, so the launch happens inside it.
    g.m_dwNextSpawn = clock.m_now + 50;
    plat::srand(enterRight);
    Tick();
    ASSERT_EQ(g.m_arrUfo.size(), 1u);
    const CUfo& u = FirstUfo();
    ASSERT_EQ(u.m_x + u.m_cx / 2, c.left ? 21 : gt::kWidth - 20) << "launched this tick";
    const SoundBuffer* loop = gt::Buffer(u.m_SoundPlay, u.m_nLoopSound);
    ASSERT_NE(loop, nullptr);
    // Full pan to one side is 10000 hundredths of a decibel, which takes 100 dB off the other
    // side. The gains below must therefore differ by far more than the factor of 1000 asked for.
    EXPECT_EQ(loop->GetPan(), c.left ? -10000 : 10000);
    const double near = c.left ? loop->LeftGain() : loop->RightGain();
    const double far = c.left ? loop->RightGain() : loop->LeftGain();
    EXPECT_GT(near, 0.0);
    EXPECT_GT(near, far * 1000);
  }
}

TEST_F(GameTest, NothingStartedLaterInTheTickOfAFatalCollisionSounds) {
  REQUIRE_SOUND();
  const unsigned fireSeed = SeedsAround(100, 5).first;
  enum Later { kTimedLaunch, kLaunchOnRemoval, kMissile };
  struct Case {
    const char* name;
    Later later;
    int lives;
  };
  for (const Case& c : {Case{"timed launch", kTimedLaunch, 3}, Case{"timed launch, last fighter", kTimedLaunch, 1},
                        Case{"launch on removal", kLaunchOnRemoval, 3}, Case{"missile", kMissile, 2}}) {
    SCOPED_TRACE(c.name);
    clock.Set(kStart);
    CSceenGame& g = PlayingGame();
    g.m_nLives = c.lives;
    const DWORD now = clock.m_now + 100;
    if (c.later == kTimedLaunch) {
      g.m_dwNextSpawn = now - 50;
    } else {
      g.SpawnUfo(false);  // the newest is visited first: it collides before the other acts
      g.m_dwNextSpawn = 0;
      if (c.later == kLaunchOnRemoval) {
        Explode(FirstUfo(), 20);
      } else {
        PlaceUfoForNextTick(FirstUfo(), 0, 200);
      }
    }
    CUfo& collider = *g.m_arrUfo.back();
    PlaceUfoForNextTick(collider, 0, g.m_Fighter.m_y);
    // A roll noted at this very tick blocks another. The seeded first draw is then left for the
    // UFO higher up, whose missile the last case needs.
    collider.m_dwLastShot = now;  // no roll of its own
    const int spawned = g.m_nUfoSpawned;
    plat::srand(fireSeed);
    Tick();
    ASSERT_EQ(g.m_Fighter.m_nState, kObjExploding);
    // What came after the collision did happen, but silently.
    if (c.later == kMissile) {
      ASSERT_EQ(g.m_arrMisile.size(), 1u);
    } else {
      ASSERT_EQ(g.m_nUfoSpawned, spawned + 1);
    }
    // The second round looks again five ticks later, 500 ms into the 3000 ms pause, to catch a
    // sound that starts late. The fighter's bang is asked for just once, as it may have ended by
    // then.
    for (int t = 0; t < 2; ++t) {
      SCOPED_TRACE(t == 0 ? "after the tick" : "through the pause");
      if (t == 0) {
        EXPECT_TRUE(gt::IsPlaying(g.m_Fighter.m_SoundPlay, g.m_Fighter.m_nExplosionSound));
      }
      EXPECT_TRUE(gt::PlayingIds(g.m_SoundPlay).empty());
      for (auto& u : g.m_arrUfo) EXPECT_TRUE(gt::PlayingIds(u->m_SoundPlay).empty());
      for (auto& m : g.m_arrMisile) EXPECT_TRUE(gt::PlayingIds(m->m_SoundPlay).empty());
      Tick(5);
    }
  }
}

TEST_F(GameTest, AMissileThatReachesTheFighterDestroysItWithoutABang) {
  // Missiles vanish 100 pixels above the bottom, so only a tall one reaches
  // the fighter's row.
  gt::ArtSizes tall;
  // With its top at 470, the lowest it may be, a missile of 20 pixels ends at 490, well above the
  // fighter's 540. One of 80 pixels ends at 550.
  tall.misileH = 80;
  gt::TestAssets assets(tall);
  game = std::make_unique<CSceenGame>();
  game->m_nMode = kGameModeGame;
  game->Start(&wnd, assets.dir);
  TickUntilPlaying();
  CSceenGame& g = *game;
  g.m_arrUfo.clear();
  g.m_nUfoPerStage = 0;
  g.m_bAllSpawned = 0;
  g.FireMissile(g.FighterCenter(), 450);
  Tick();  // 460..540 touches the fighter's top at 540
  EXPECT_EQ(g.m_Fighter.m_nState, kObjExploding);
  EXPECT_EQ(g.m_nLives, 2);
  EXPECT_EQ(g.m_nPhase, PHASE_LOST);
  ASSERT_EQ(g.m_arrMisile.size(), 1u);
  // The hit marks the missile as finished but leaves it in the list, which is why it can still be
  // looked at here.
  EXPECT_EQ(g.m_arrMisile[0]->m_nState, kObjFinished);
  if (sound) {
    EXPECT_FALSE(gt::IsPlaying(g.m_arrMisile[0]->m_SoundPlay, g.m_arrMisile[0]->m_nExplosionSound));
  }
}
