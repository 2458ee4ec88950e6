/*
 * Checks what a scene holds once Start has run, which sound file each id stands for, what Stop
 * clears, and how positions become pan, volume and pitch. The scene tests run on the fixture's
 * clock and window with a temporary asset folder, and those that look at live buffers first
 * require sound. The placement tests call the functions directly with worked numbers. The last
 * test joins the two: it moves a UFO in a running game and compares its loop buffer with what
 * those same functions return.
 */
#include <string>

#include "game/SoundPlacement.h"
#include "sound/SoundBuffer.h"
#include "tests/game/GameFixture.h"

namespace {

// Searches m_arrIds instead of indexing by id, because an id need not equal its position in every
// player. It relies on m_arrIds and m_arrFiles running in parallel, and the first match wins. An
// id that was not registered gives "(none)", so the comparison fails with a readable text instead
// of reading out of range.
std::string SoundFile(const CSoundPlay& p, int id) {
  for (size_t i = 0; i < p.m_arrIds.size(); ++i)
    if (p.m_arrIds[i] == static_cast<unsigned>(id)) return p.m_arrFiles[i];
  return "(none)";
}

}  // namespace

TEST_F(GameTest, StartAnnouncesTheFirstStageOrTheTutorial) {
  struct Case {
    int mode;
    int ufoPerStage;
    const char* title;
    std::vector<std::string> timeline;
    DWORD beginsAfter;  // counted from the start of the announcement
  };
  // The pauses add up to 4000 ms for the stage and 1000 ms for the tutorial. In both rows the
  // expected beginning lies another 4000 ms later: 8000 and 5000.
  const Case cases[] = {
      {kGameModeGame, 3, "STAGE 1 ", {"pause 2000", "msg1 STAGE 1 ", "pause 1000", "clip 10", "pause 1000"}, 8000},
      {kGameModeTutorial, 303, "Tutorial", {"msg1 Tutorial", "pause 1000", "clip 9"}, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The case before has moved the clock on, and the times below are counted from kStart.
    clock.Set(kStart);
    game = std::make_unique<CSceenGame>();
    game->m_nMode = c.mode;
    // Must be built before Start: its constructor takes the texts and clips of that moment as
    // known, and only later changes are noted.
    gt::Timeline timeline(*game, clock);
    game->Start(&wnd, gt::SharedAssets().dir);
    EXPECT_EQ(clock.m_now, kStart);  // the announcement is said on the ticks that follow
    SayToTheEnd(&timeline);

    EXPECT_EQ(game->m_nStage, 1);
    EXPECT_EQ(game->m_nUfoPerStage, c.ufoPerStage);
    EXPECT_EQ(game->m_nPhase, PHASE_ANNOUNCE);
    EXPECT_EQ(game->m_strMessage1, c.title);
    EXPECT_EQ(game->m_dwStageStart, kStart + c.beginsAfter);
    EXPECT_EQ(game->m_dwSpawnInterval, 8000u);
    EXPECT_TRUE(game->m_arrUfo.empty());
    EXPECT_TRUE(game->m_arrMisile.empty());
    EXPECT_EQ(game->m_nLives, 3);
    EXPECT_EQ(game->m_nBaria, 3);
    EXPECT_EQ(game->m_nResult, RESULT_NONE);
    EXPECT_GE(wnd.m_paintRequests, 1);
    // Clips are noted by looking at playing buffers, so the full list can be compared only where
    // sound works.
    if (sound) {
      EXPECT_EQ(Said(timeline), gt::AtTimes(c.timeline));
    }
  }
}

// The ids form one dense block: 0 to 9 single clips, 10 to 19 stage names, 20 to 32 texts, 33 to
// 332 numbers. Other tests name clips by these bare numbers, so a shift here breaks their expected
// timelines as well.
TEST_F(GameTest, StartRegistersEverySoundUnderItsFixedId) {
  CSceenGame& g = StartGame();
  const std::string& base = gt::SharedAssets().dir;
  ASSERT_EQ(g.m_nSoundCount, kGameSoundCount);
  ASSERT_EQ(g.m_SoundPlay.m_arrIds.size(), static_cast<size_t>(kGameSoundCount));
  for (int id = 0; id < kGameSoundCount; ++id)
    ASSERT_EQ(g.m_SoundPlay.m_arrIds[static_cast<size_t>(id)], static_cast<unsigned>(id));
  EXPECT_EQ(g.m_SoundPlay.m_nDevice, SOUND_DEVICE_PAN);

  const std::pair<int, const char*> singles[] = {
      {g.m_nWinnerSound, "\\sound\\winner"},
      {g.m_nGameOverVoice, "\\sound\\voice\\GameOver"},
      {g.m_nYouLoseSound, "\\sound\\youlose"},
      {g.m_nClearSound, "\\sound\\clear"},
      {g.m_nWideLazerVoice, "\\sound\\voice\\GetWideLazer"},
      {g.m_nOneUpVoice, "\\sound\\voice\\PlayerOneUp"},
      {g.m_nBariaRecoveryVoice, "\\sound\\voice\\BariaRecovery"},
      {g.m_nCongratulationsVoice, "\\sound\\voice\\Congratulations"},
      {g.m_nScoreVoice, "\\sound\\voice\\Score"},
      {g.m_nTutorialVoice, "\\sound\\menu\\tutorial"},
  };
  // The position of a row in the table is the expected id, so the order of the rows matters.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(singles[i].first, i);
    EXPECT_EQ(SoundFile(g.m_SoundPlay, i), base + singles[i].second + ".zsd");
  }
  for (int s = 1; s <= 10; ++s) {
    EXPECT_EQ(g.m_nStageVoice[static_cast<size_t>(s - 1)], 9 + s);
    EXPECT_EQ(SoundFile(g.m_SoundPlay, 9 + s), base + "\\sound\\stage\\" + std::to_string(s) + ".zsd");
  }
  for (int t = 1; t <= 13; ++t) {
    EXPECT_EQ(g.m_nTextVoice[static_cast<size_t>(t - 1)], 19 + t);
    EXPECT_EQ(SoundFile(g.m_SoundPlay, 19 + t), base + "\\sound\\text\\" + std::to_string(t) + ".zsd");
  }
  // Samples both ends of the table and the changes in digit count: number 1 has id 33 and number
  // 300 has id 332.
  for (int k : {1, 9, 10, 99, 100, 300}) {
    EXPECT_EQ(g.m_nNumberVoice[static_cast<size_t>(k - 1)], 32 + k);
    EXPECT_EQ(SoundFile(g.m_SoundPlay, 32 + k), base + "\\sound\\no\\" + std::to_string(k) + ".zsd");
  }

  // The laser and the barrier carry their own sounds; the fighter gets its
  // own when a stage begins.
  EXPECT_EQ(g.m_Lazer.m_nSoundCount, 3);
  EXPECT_EQ(SoundFile(g.m_Lazer.m_SoundPlay, g.m_Lazer.m_nLazer1Sound), base + "\\sound\\Lazer1.zsd");
  EXPECT_EQ(SoundFile(g.m_Lazer.m_SoundPlay, g.m_Lazer.m_nLazer2Sound), base + "\\sound\\Lazer2.zsd");
  EXPECT_EQ(SoundFile(g.m_Lazer.m_SoundPlay, g.m_Lazer.m_nLazerNoneSound), base + "\\sound\\LazerNone.zsd");
  EXPECT_EQ(g.m_Baria.m_nSoundCount, 2);
  EXPECT_EQ(SoundFile(g.m_Baria.m_SoundPlay, g.m_Baria.m_nBariaSound), base + "\\sound\\baria.zsd");
  EXPECT_EQ(SoundFile(g.m_Baria.m_SoundPlay, g.m_Baria.m_nBariaNoneSound), base + "\\sound\\barianon.zsd");
  EXPECT_EQ(g.m_Fighter.m_nSoundCount, 0);
  EXPECT_EQ(g.m_Lazer.m_nClientWidth, gt::kWidth);
  EXPECT_EQ(g.m_Baria.m_nClientHeight, gt::kHeight);

  EXPECT_EQ(g.m_imgUfo[0].GetWidth(), 40);
  EXPECT_TRUE(g.m_imgUfo[1].IsNull());
  EXPECT_EQ(g.m_imgExplosion.GetHeight(), 100);
  EXPECT_EQ(g.m_pFontSmall->m_nPointSize, 200);
  EXPECT_EQ(g.m_pFontLarge->m_nPointSize, 500);
  EXPECT_EQ(g.m_pFontLarge->m_strFace, "Arial");
  EXPECT_EQ(g.m_brPink.m_color, RGB(255, 200, 200));
  EXPECT_TRUE(g.m_brYellow.IsCreated());
}

TEST_F(GameTest, MissingPicturesGiveObjectsWithoutSize) {
  // An empty folder: no picture, no sound. The game still runs.
  game = std::make_unique<CSceenGame>();
  game->m_nMode = kGameModeGame;
  game->Start(&wnd, "/nonexistent/zorvexc");
  TickUntilPlaying();
  ASSERT_EQ(game->m_arrUfo.size(), 1u);
  EXPECT_EQ(FirstUfo().m_cy, 0);
  // Without a picture the fighter's own size drops out of its starting place: the usual kHeight -
  // 20 - 10 and kWidth / 2 - 20 become these two values.
  EXPECT_EQ(game->m_Fighter.m_y, gt::kHeight - 10);
  EXPECT_EQ(game->m_Fighter.m_x, gt::kWidth / 2);
  const int y = FirstUfo().m_y;
  Tick(200);  // many turns at the sides, no drop
  EXPECT_EQ(FirstUfo().m_y, y);
}

TEST_F(GameTest, SetLinesKeepsOnlyTheNonEmptyTexts) {
  CSceenGame g;
  g.SetLines("a", "b", "c");
  EXPECT_EQ(g.m_arrLines, (std::vector<std::string>{"a", "b", "c"}));
  // A second call replaces the earlier lines instead of adding to them.
  g.SetLines("", "only", "");
  EXPECT_EQ(g.m_arrLines, (std::vector<std::string>{"only"}));
  g.SetLines("", "", "");
  EXPECT_TRUE(g.m_arrLines.empty());
}

TEST_F(GameTest, StopSilencesAndClearsTheWorldAndCanBeRepeated) {
  REQUIRE_SOUND();
  CSceenGame& g = PlayingGame();
  g.FireMissile(300, 100);
  ASSERT_TRUE(gt::IsPlaying(FirstUfo().m_SoundPlay, FirstUfo().m_nLoopSound));
  // Gives the scene's own player something to silence; otherwise the check for an empty set below
  // could pass without Stop doing anything.
  g.m_SoundPlay.PlaySound(g.m_nScoreVoice, 0);
  g.Stop();
  EXPECT_TRUE(g.m_arrUfo.empty());
  EXPECT_TRUE(g.m_arrMisile.empty());
  EXPECT_TRUE(gt::PlayingIds(g.m_SoundPlay).empty());
  // Runs on a world that is already empty.
  g.Stop();
  EXPECT_TRUE(g.m_arrUfo.empty());
}

TEST_F(GameTest, NumberClipsOutsideTheTableSayNothing) {
  REQUIRE_SOUND();
  CSceenGame& g = StartGame();
  // Clears whatever the start may have left playing, so the sets below show only what PlayNumber
  // started.
  g.Stop();
  // 0 and 301 are the nearest values outside the table on either side.
  for (int k : {-1, 0, 301, 1000}) g.PlayNumber(k);
  EXPECT_TRUE(gt::PlayingIds(g.m_SoundPlay).empty());
  g.PlayNumber(300);
  EXPECT_EQ(gt::PlayingIds(g.m_SoundPlay), (std::set<int>{332}));
}

// ---- Sound placement ---------------------------------------------------------

TEST(SoundPlacement, PanAndUfoVolumeFollowTheHorizontalDistance) {
  struct Case {
    int d, w;
    LONG pan, volume;
  };
  // d is the fighter's centre minus the UFO's, so a positive d means the UFO is on the left. The
  // pans fit -d * 10000 / (w / 2), cut towards zero: 100 * 10000 / 366 gives 2732. The volume is
  // -10 for each pixel of distance up to two thirds of the width, and -9600 beyond.
  const Case cases[] = {
      {0, 732, 0, 0},            // straight above
      {100, 732, -2732, -1000},  // left of the fighter: pan left
      {-100, 732, 2732, -1000},  // right of the fighter
      {366, 732, -10000, -3660},
      {488, 732, -13333, -4880},  // exactly two thirds away: still heard
      {489, 732, -13360, -9600},  // beyond: silent; the pan is passed on
      {-489, 734, 13324, -4890},  // the limit 734 / 3.0 * 2 = 489.33 is not rounded down
      {-490, 734, 13351, -9600},  // and the pan divisor is 734 / 2 = 367
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "d=" << c.d << " w=" << c.w);
    EXPECT_EQ(placement::Pan(c.d, c.w), c.pan);
    EXPECT_EQ(placement::UfoVolume(c.d, c.w), c.volume);
  }
  // A window too narrow to have a middle does not divide by zero.
  EXPECT_EQ(placement::Pan(5, 1), -10000);
  // Here w / 2 is 0, and the result is the full pan to the side that the sign of d gives.
  EXPECT_EQ(placement::Pan(-5, 0), 10000);
}

TEST(SoundPlacement, MissileWarnsOnlyWhenLowAndNearlyAbove) {
  struct Case {
    int d, y;
    LONG flight, pinch;
  };
  // H = 570: "low" means y > (570 / 5) * 3 = 342.
  const Case cases[] = {
      {0, 343, -9600, 0}, {99, 343, -9600, -990}, {-99, 400, -9600, -990},    {100, 343, -1000, -9600},
      {0, 342, 0, -9600}, {50, 100, -500, -9600}, {2000, 100, -20000, -9600},  // no floor on the flight sound's
                                                                               // attenuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "d=" << c.d << " y=" << c.y);
    const placement::MisileVolumes v = placement::MisileVolume(c.d, c.y, 570);
    EXPECT_EQ(v.flight, c.flight);
    EXPECT_EQ(v.pinch, c.pinch);
  }
}

// The values fit y * 100000 / H for a UFO and y * 140000 / H for a missile, cut down to whole
// numbers: 80 * 100000 / 570 gives 14035. For y = 20000 the missile's product is 2800000000, above
// the largest 32-bit int.
TEST(SoundPlacement, PitchRisesAsObjectsComeDown) {
  EXPECT_EQ(placement::UfoFrequency(80, 570).value, 14035u);
  EXPECT_EQ(placement::UfoFrequency(570, 570).value, 100000u);
  EXPECT_EQ(placement::MisileFrequency(100, 570).value, 24561u);
  EXPECT_EQ(placement::MisileFrequency(470, 570).value, 115438u);
  // Far below the window the product no longer fits an int; it must not
  // overflow on the way.
  EXPECT_EQ(placement::MisileFrequency(20000, 570).value, 4912280u);
  // A height of 0 cannot be divided by, so no frequency is given at all.
  EXPECT_FALSE(placement::UfoFrequency(80, 0).has);
}

TEST_F(GameTest, AUfoSoundsWhereItIs) {
  REQUIRE_SOUND();
  CSceenGame& g = PlayingGame();
  CUfo& u = FirstUfo();
  for (int dx : {-300, -100, 0, 150, 600}) {
    SCOPED_TRACE(dx);
    // Places the UFO so that its centre is dx away after the tick's own move, which the assertion
    // on d confirms.
    PlaceUfoForNextTick(u, dx, 200);
    Tick();
    const SoundBuffer* loop = gt::Buffer(u.m_SoundPlay, u.m_nLoopSound);
    ASSERT_NE(loop, nullptr);
    const int d = g.FighterCenter() - (u.m_x + u.m_cx / 2);
    ASSERT_EQ(d, -dx);
    const LONG pan = placement::Pan(d, gt::kWidth);
    // A buffer takes pans from -10000 to 10000 only, while Pan can return more for a distant UFO,
    // so the exact comparison is limited to that range.
    if (pan >= -10000 && pan <= 10000) {
      EXPECT_EQ(loop->GetPan(), pan);
    }
    EXPECT_EQ(loop->GetVolume(), placement::UfoVolume(d, gt::kWidth));
    // The gains show that the sign of the pan really makes the UFO's side the louder one.
    if (dx < 0) {
      EXPECT_GT(loop->LeftGain(), loop->RightGain());
    }
    if (dx > 0) {
      EXPECT_LT(loop->LeftGain(), loop->RightGain());
    }
  }
}
