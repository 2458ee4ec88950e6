/*
 * Plays the scene through its phases on a simulated clock: announcement, play, a lost fighter, a
 * cleared stage, game over and the finale. The shorter tests set stage, score or lives directly,
 * cause one change of phase, and compare what is said and shown with a timed list from AtTimes.
 * The last two run a game from Start to its end, once steered by the autopilot through the scene's
 * key handlers and once without input. Wherever a timeline is compared, it is created before the
 * change it watches and read after the announcement has been ticked to its end.
 */
#include <set>

#include "sound/SoundBuffer.h"
#include "sound/SoundSystem.h"
#include "tests/game/GameFixture.h"

namespace {

using Events = std::vector<std::string>;

// A player for whole games: keeps the fighter under the lowest UFO and fires
// whenever a UFO will cross the beam while it is on.
class Autopilot {
 public:
  explicit Autopilot(CSceenGame& g) : m_g(g) {}

  // Meant to be called once before each tick; outside play it does nothing. It first steers
  // towards the chosen UFO and then decides about firing, so the beam check sees the fighter where
  // the keys have just put it.
  void Step() {
    if (m_g.m_nPhase != PHASE_PLAY) return;
    const CUfo* target = nullptr;
    for (const auto& u : m_g.m_arrUfo) {
      if (u->m_nState != kObjAlive) continue;
      // y grows downwards, so the largest y is the lowest UFO. With equal heights the first one in
      // the list is kept.
      if (!target || u->m_y > target->m_y) target = u.get();
    }
    if (target) {
      // The coming tick moves the UFO once more, so the aim is its centre after that move.
      const int aim = Predict(*target, 1) + target->m_cx / 2;
      for (int i = 0; i < 3; ++i) {  // a held key repeats about three times a tick
        // Read again on each pass, since the key before may have moved the fighter. Within 5
        // pixels of the aim no key is pressed, which keeps it from swinging to and fro.
        const int fc = m_g.FighterCenter();
        if (aim > fc + 5) Right();
        else if (aim < fc - 5) Left();
      }
    }
    if (LaserReady() && AnyUfoCrossesBeam()) Fire();
  }

  // Through the scene's key entry points, as the window hands them on: an
  // arrow's key-down and key-up each reach the pre-translation hook, Space
  // acts on release.
  void Left() { m_g.OnPreTranslateKey(VK_LEFT); }
  void Right() { m_g.OnPreTranslateKey(VK_RIGHT); }
  void Fire() { m_g.OnKeyUp(VK_SPACE); }

 private:
  // Not owned: the scene must outlive the pilot.
  CSceenGame& m_g;

  // The UFO's left edge after n more moves.
  static int Predict(const CUfo& u, int n) {
    // Repeats the sideways movement with its turns and leaves out any drop. The turn is decided
    // after the step and x is not clamped. With a width of 732, m_cx 40, step 10 and x = 685 going
    // right, the first move gives 695; 695 + 40 passes 732, so the direction turns and the second
    // move gives 685.
    int x = u.m_x, dir = u.m_nDirection;
    const int step = CUfo::StepFor(u.m_nSpeed);
    for (int i = 0; i < n; ++i) {
      if (dir == 0) {
        x += step;
        if (x + u.m_cx >= u.m_nClientWidth) dir = 1;
      } else {
        x -= step;
        if (x < 0) dir = 0;
      }
    }
    return x;
  }
  // Waits for the beam to end and for 2000 ms since the last shot. The unsigned difference stays
  // right when the tick count wraps.
  bool LaserReady() { return !m_g.m_Lazer.IsActive() && GetTickCount() - m_g.m_Lazer.m_dwFireTime >= 2000; }
  bool AnyUfoCrossesBeam() {
    // The beam reaches 100 pixels to each side of the fighter's centre when wide and 25 otherwise.
    const int half = (m_g.m_Lazer.m_bWide ? 200 : 50) / 2;
    const int left = m_g.FighterCenter() - half, right = m_g.FighterCenter() + half;
    for (const auto& u : m_g.m_arrUfo) {
      if (u->m_nState != kObjAlive) continue;
      // A tick is 100 ms, so four moves cover 400 ms and stay inside the 500 ms that the beam
      // lasts at the first stage. Edges that only touch count as a crossing.
      for (int n = 1; n <= 4; ++n) {
        const int x = Predict(*u, n);
        if (x <= right && x + u->m_cx >= left) return true;
      }
    }
    return false;
  }
};

}  // namespace

TEST_F(GameTest, TheFirstStageBeginsAtTheFirstTickAfterEightSeconds) {
  CSceenGame& g = StartGame();
  EXPECT_EQ(clock.m_now, kStart);  // nothing waits: the ticks say the announcement
  SayToTheEnd();
  EXPECT_EQ(clock.m_now, kStart + 4000);
  const int paints = wnd.m_paintRequests;
  // Forty ticks of 100 ms bring the clock from 4000 to exactly 8000 ms, and the phase still holds.
  // The stage begins only once its time has passed, on the tick at 8100.
  Tick(40);
  EXPECT_EQ(g.m_nPhase, PHASE_ANNOUNCE);
  EXPECT_EQ(wnd.m_paintRequests, paints);  // announcing ticks ask for no paint
  Tick();
  ASSERT_EQ(g.m_nPhase, PHASE_PLAY);
  EXPECT_EQ(clock.m_now, kStart + 8100);
  EXPECT_TRUE(g.m_strMessage1.empty());
  EXPECT_EQ(g.m_arrUfo.size(), 1u);
  EXPECT_EQ(g.m_nUfoSpawned, 1);
  EXPECT_GT(wnd.m_paintRequests, paints);

  const CFighter& f = g.m_Fighter;
  EXPECT_EQ(f.m_x, gt::kWidth / 2 - 20);
  EXPECT_EQ(f.m_y, gt::kHeight - 20 - 10);
  EXPECT_EQ(f.m_nSpeed, 1);
  EXPECT_EQ(f.m_nState, kObjAlive);
  EXPECT_EQ(f.m_nSoundCount, 2);
  EXPECT_EQ(f.m_SoundPlay.m_arrFiles.at(1), gt::SharedAssets().dir + "\\sound\\kabe.zsd");
  EXPECT_EQ(g.m_Lazer.m_dwDuration, 500u);
  EXPECT_EQ(g.m_Baria.m_dwDuration, 3000u);
  EXPECT_EQ(g.m_dwNextSpawn, 0u);
}

TEST_F(GameTest, ClearingAStageAnnouncesTheNextWithItsBonus) {
  REQUIRE_SOUND();
  struct Case {
    int newStage;
    const char* bonus;  // nullptr: none
    int bonusClip;
    DWORD interval;
  };
  // The intervals in these rows are 10000 - 1000 * stage: stage 3 spawns every 7000 ms, stage 10
  // every 1000 ms.
  const Case cases[] = {{3, nullptr, 0, 7000},         {5, "Get Wide Lazer", 4, 5000}, {6, nullptr, 0, 4000},
                        {7, "Player One Up", 5, 3000}, {8, "Baria Recovery", 6, 2000}, {10, nullptr, 0, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newStage);
    CSceenGame& g = PlayingGame();
    g.m_nStage = c.newStage - 1;
    g.m_nUfoPerStage = 3 * (c.newStage - 1);
    g.m_nScore = 120;
    // Below the full 3, so that the recovery at stage 8 shows and the other stages can be seen to
    // leave the count alone.
    g.m_nBaria = 1;
    gt::Timeline timeline(g, clock);
    const DWORD t0 = clock.m_now;
    g.NextStage(KIND_CLEARED);
    EXPECT_EQ(g.m_nLives, 3);  // each bonus comes with its clip, not before
    SayToTheEnd(&timeline);

    const std::string stage = std::to_string(c.newStage);
    // The score is said in tens: 120 is number 12, whose clip has the id 32 + 12 = 44.
    Events want = {"clip 3",
                   "pause 2000",
                   "msg1 STAGE " + stage + " ",
                   "pause 1000",
                   "clip " + std::to_string(9 + c.newStage),
                   "pause 1000",
                   "clip 8",
                   "pause 1000",
                   "clip 44"};
    if (c.bonus) {
      want.insert(want.end(), {std::string("msg2 ") + c.bonus, "pause 1000", "clip " + std::to_string(c.bonusClip)});
    }
    EXPECT_EQ(Said(timeline), gt::AtTimes(want));
    EXPECT_EQ(g.m_nStage, c.newStage);
    EXPECT_EQ(g.m_nUfoPerStage, 3 * c.newStage);
    EXPECT_EQ(g.m_dwSpawnInterval, c.interval);
    // The pauses come to 5000 ms, or 6000 with a bonus. The stage begins at 8000 either way, so a
    // bonus does not delay it.
    EXPECT_EQ(g.m_dwStageStart, t0 + 8000);
    EXPECT_EQ(g.m_nPhase, PHASE_ANNOUNCE);
    EXPECT_EQ(g.m_Lazer.m_bWide, c.newStage == 5 ? 1 : 0);
    EXPECT_EQ(g.m_nLives, c.newStage == 7 ? 4 : 3);
    EXPECT_EQ(g.m_nBaria, c.newStage == 8 ? 3 : 1);
    // Lets the next case start from a fresh scene. The timeline outlives the game for a moment,
    // which works because its destructor touches only the clock.
    game.reset();
  }
}

TEST_F(GameTest, ALostFighterFreezesTheWorldThenReplaysTheStage) {
  REQUIRE_SOUND();
  CSceenGame& g = PlayingGame();
  // Stage 5, wide laser already won, 40 points.
  g.m_nStage = 5;
  g.m_nUfoPerStage = 15;
  g.m_Lazer.m_bWide = 1;
  g.m_nScore = 40;
  g.SpawnUfo(false);
  CUfo& other = *g.m_arrUfo.at(1);
  // Keeps the second UFO high, away from the fighter, so that only the first one hits and this one
  // can show the freeze.
  other.m_y = 100;
  PlaceUfoForNextTick(FirstUfo(), 0, g.m_Fighter.m_y);
  Tick();
  ASSERT_EQ(g.m_nPhase, PHASE_LOST);
  const DWORD lostAt = clock.m_now;
  const int x = other.m_x;
  Tick(29);  // up to 2900 ms: frozen, the fighter's explosion goes on
  EXPECT_EQ(g.m_nPhase, PHASE_LOST);
  EXPECT_EQ(other.m_x, x);
  EXPECT_EQ(g.m_Fighter.m_nFrame, 21);
  EXPECT_EQ(g.m_Fighter.m_nState, kObjFinished);

  gt::Timeline timeline(g, clock);
  Tick();  // exactly 3000 ms: not yet
  EXPECT_EQ(g.m_nPhase, PHASE_LOST);
  // The announcement starts on the next tick, 100 ms from now, so its times are counted from
  // there: lost at T, clock at T + 3000, zero at T + 3100.
  timeline.t0 = clock.m_now + 100;
  Tick();
  // First what is left, in the quiet before the stage is named.
  EXPECT_TRUE(gt::IsPlaying(g.m_KeyVoice, g.m_nFightersVoice[2]));
  SayToTheEnd(&timeline);
  // The pauses of this announcement add up to 5000 ms; taking them off gives the tick on which it
  // began.
  EXPECT_EQ(clock.m_now - 5000, lostAt + 3100);
  EXPECT_EQ(g.m_nPhase, PHASE_ANNOUNCE);
  EXPECT_EQ(g.m_nStage, 5);
  EXPECT_EQ(g.m_nUfoPerStage, 15);
  EXPECT_TRUE(g.m_arrUfo.empty());
  // No jingle, no bonus: the stage, the score word and its number.
  EXPECT_EQ(Said(timeline), gt::AtTimes({"pause 2000", "msg1 STAGE 5 ", "pause 1000", "clip 14", "pause 1000", "clip 8",
                                         "pause 1000", "clip 36"}));
  EXPECT_TRUE(g.m_strMessage2.empty());

  TickUntilPlaying();
  EXPECT_EQ(g.m_nPhase, PHASE_PLAY);
  EXPECT_EQ(g.m_nLives, 2);
  EXPECT_EQ(g.m_nScore, 40);
  EXPECT_EQ(g.m_nUfoSpawned, 1);
  EXPECT_EQ(g.m_Fighter.m_nState, kObjAlive);
  EXPECT_EQ(g.m_Fighter.m_nFrame, 0);
  EXPECT_EQ(g.m_Fighter.m_x, gt::kWidth / 2 - 20);
  EXPECT_EQ(g.m_Lazer.m_bWide, 1);  // the wide laser is kept
}

TEST_F(GameTest, TheLastFighterLostEndsInTheGameOverReadout) {
  REQUIRE_SOUND();
  struct Case {
    int score;
    Events readout;
    int next;  // what Space and Escape do now
  };
  // A score of 40 is said as number 4, clip 32 + 4 = 36. A score of 0 has no number clip, but both
  // pauses stay, so clip 2 comes at 2000 ms in either case.
  const Case cases[] = {{40, {"clip 1", "pause 1000", "clip 36", "pause 1000", "clip 2"}, 1},
                        {0, {"clip 1", "pause 1000", "pause 1000", "clip 2"}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    clock.Set(kStart);
    CSceenGame& g = PlayingGame();
    g.m_nLives = 1;
    g.m_nScore = c.score;
    PlaceUfoForNextTick(FirstUfo(), 0, g.m_Fighter.m_y);
    Tick();
    ASSERT_EQ(g.m_nPhase, PHASE_GAMEOVER);
    EXPECT_EQ(g.m_arrLines, (std::vector<std::string>{"SCORE " + std::to_string(c.score) + "   GAME OVER"}));
    EXPECT_EQ(g.m_bMayLeave, 0);
    Tick();
    EXPECT_EQ(g.m_bMayLeave, 1);  // no readout has run yet, so at once

    gt::Timeline timeline(g, clock);
    // Together with the tick above, 30 ticks or exactly 3000 ms have passed since the loss. That
    // is still silent; the readout starts on the tick after.
    Tick(29);
    timeline.Look();
    EXPECT_TRUE(timeline.events.empty());
    timeline.t0 = clock.m_now + 100;
    Tick();
    SayToTheEnd(&timeline);
    EXPECT_EQ(Said(timeline), gt::AtTimes(c.readout));
    EXPECT_TRUE(gt::IsLooping(g.m_SoundPlay, g.m_nYouLoseSound));
    EXPECT_EQ(g.m_dwGameOverTime, clock.m_now);
    EXPECT_EQ(g.m_dwPhaseTimeout, 0u);
    // Then, once, the way on.
    const int next = c.next ? g.m_nEndRegisterVoice : g.m_nEndMenuVoice;
    EXPECT_EQ(gt::PlayingIds(g.m_KeyVoice), std::set<int>{next});
    // Lets the short voice clip play out, so that one heard during the next 50 ticks would have to
    // be a second start.
    snd::RenderLoopback(48000);
    const auto said = timeline.timed;
    Tick(50);  // said once only
    timeline.Look();
    EXPECT_EQ(timeline.timed, said);
    EXPECT_TRUE(gt::PlayingIds(g.m_KeyVoice).empty());
    EXPECT_EQ(g.m_nPhase, PHASE_GAMEOVER);
    game.reset();
  }
}

TEST_F(GameTest, ClearingTheTenthStageIsTheEnd) {
  REQUIRE_SOUND();
  CSceenGame& g = PlayingGame();
  g.m_nStage = 10;
  g.m_nScore = 1650;
  gt::Timeline timeline(g, clock);
  g.NextStage(KIND_CLEARED);
  EXPECT_EQ(g.m_nPhase, PHASE_FINAL);
  timeline.Look();
  // These 29 ticks cover 2900 ms, just short of the 3000 ms of pauses in the finale, so the
  // readout is still running. Looking after each tick gives every event its own time.
  for (int i = 0; i < 29; ++i) {
    Tick();
    timeline.Look();
  }
  EXPECT_EQ(g.m_bMayLeave, 0);  // not while it is being said
  SayToTheEnd(&timeline);
  EXPECT_EQ(Said(timeline), gt::AtTimes({"clip 7", "msg1 Congratulations", "pause 1000", "clip 8", "pause 1000",
                                         "clip 197", "pause 1000", "clip 0"}));
  EXPECT_EQ(gt::PlayingIds(g.m_KeyVoice), std::set<int>{g.m_nEndRegisterVoice});
  EXPECT_EQ(g.m_nStage, 10);
  EXPECT_EQ(g.m_nPhase, PHASE_FINAL);
  EXPECT_EQ(g.m_bMayLeave, 1);  // the tick that ends it is the first one after
}

TEST_F(GameTest, AWholeGamePlayedWellReachesTheCongratulations) {
  CSceenGame& g = StartGame();
  Autopilot pilot(g);
  int maxStage = 0, ticks = 0;
  std::vector<int> stagesBegun;
  // The limit on ticks turns a game that never ends into a failed assertion with stage and lives
  // in its message.
  while (g.m_nPhase != PHASE_FINAL && g.m_nPhase != PHASE_GAMEOVER && ticks < 60000) {
    pilot.Step();
    // Kept from before the tick, because a stage begins exactly when one tick leads from
    // announcing to playing.
    const int phase = g.m_nPhase;
    Tick();
    ++ticks;
    if (phase == PHASE_ANNOUNCE && g.m_nPhase == PHASE_PLAY) stagesBegun.push_back(g.m_nStage);
    maxStage = std::max(maxStage, g.m_nStage);
  }
  ASSERT_EQ(g.m_nPhase, PHASE_FINAL) << "stage " << g.m_nStage << " lives " << g.m_nLives << " after " << ticks;
  SayToTheEnd();
  EXPECT_EQ(g.m_nStage, 10);
  EXPECT_EQ(g.m_strMessage1, "Congratulations");
  EXPECT_EQ(stagesBegun.front(), 1);
  EXPECT_EQ(stagesBegun.back(), 10);
  // Every UFO of every stage shot down: 3 + 6 + ... + 30.
  EXPECT_EQ(g.m_nScore, 1650);
  EXPECT_EQ(g.m_Lazer.m_bWide, 1);
  if (sound) {
    EXPECT_TRUE(gt::IsPlaying(g.m_SoundPlay, g.m_nWinnerSound));
    // The 165 UFOs bring 10 points each, so 1650 is read out as number 165.
    EXPECT_TRUE(gt::IsPlaying(g.m_SoundPlay, 32 + 165));
  }
  Tick();
  EXPECT_EQ(g.m_bMayLeave, 1);
}

TEST_F(GameTest, AWholeGameLeftAloneLosesEveryFighter) {
  CSceenGame& g = StartGame();
  int ticks = 0, losses = 0;
  while (g.m_nPhase != PHASE_GAMEOVER && ticks < 20000) {
    const int lives = g.m_nLives;
    Tick();
    ++ticks;
    // Compared across a single tick, so that each loss is counted once.
    if (g.m_nLives < lives) {
      ++losses;
      EXPECT_EQ(g.m_nStage, 1);  // each loss replays the first stage
    }
  }
  ASSERT_EQ(g.m_nPhase, PHASE_GAMEOVER);
  EXPECT_EQ(losses, 3);
  EXPECT_EQ(g.m_nLives, 0);
  EXPECT_EQ(g.m_nScore, 0);
  EXPECT_EQ(g.m_arrLines, (std::vector<std::string>{"SCORE 0   GAME OVER"}));
  // The first 30 ticks reach exactly 3000 ms after the last loss, and the 31st starts the readout.
  Tick(31);
  SayToTheEnd();
  EXPECT_NE(g.m_dwGameOverTime, 0u);
  if (sound) {
    EXPECT_TRUE(gt::IsLooping(g.m_SoundPlay, g.m_nYouLoseSound));
  }
}
