// The player's own keys on the virtual clock: what each one says, in order,
// what the repeat key says again, and the volume keys.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sound/SettingsKeys.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSystem.h"
#include "tests/game/GameFixture.h"

namespace {

constexpr UINT VK_B = 0x42, VK_F = 0x46, VK_L = 0x4C, VK_R = 0x52, VK_S = 0x53;

class PlayerKeysTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    if (!sound) GTEST_SKIP() << "no loopback sound device";
  }
  void TearDown() override {
    snd::SetGroupVolumeDb(snd::SOUND_GROUP_SPEECH, 0);
    snd::SetGroupVolumeDb(snd::SOUND_GROUP_EFFECTS, 0);
    GameTest::TearDown();
  }

  // The clip name ("voice/Score", "keys/zero") of a player's id.
  static std::string NameOf(const CSoundPlay& play, int id) {
    for (size_t i = 0; i < play.m_arrIds.size(); ++i) {
      if (play.m_arrIds[i] != static_cast<unsigned>(id)) continue;
      std::string path = play.m_arrFiles[i];
      std::replace(path.begin(), path.end(), '\\', '/');
      const auto sound = path.rfind("/sound/");
      return path.substr(sound + 7, path.size() - sound - 7 - 4);
    }
    return "?";
  }

  // Lets every clip that was started play to its end.
  void Finish() {
    snd::RenderLoopback(48000);
    m_before = Playing();
  }

  // The spoken clips started since the last look, in order of looking.
  void Look() {
    const auto now = Playing();
    for (const auto& n : now)
      if (std::find(m_before.begin(), m_before.end(), n) == m_before.end()) heard.push_back(n);
    m_before = now;
  }

  // A key released, then ticks until everything waiting has been said.
  std::vector<std::string> Press(UINT key, int ticks = 10) {
    Finish();
    heard.clear();
    game->OnKeyUp(key);
    Look();
    for (int i = 0; i < ticks; ++i) {
      Tick();
      Look();
    }
    return heard;
  }

  std::vector<std::string> Playing() const {
    std::vector<std::string> names;
    for (const CSoundPlay* p : {&game->m_SoundPlay, &game->m_KeyVoice})
      for (int id : gt::PlayingIds(*p)) names.push_back(NameOf(*p, id));
    return names;
  }

  std::vector<std::string> heard;
  std::vector<std::string> m_before;
};

using Clips = std::vector<std::string>;

TEST_F(PlayerKeysTest, EachReadoutKeySaysItsValueWithTheGamesClips) {
  struct Case {
    const char* what;
    int mode, score, lives, baria, stage;
    UINT key;
    Clips said;
  };
  const Case cases[] = {
      {"score", kGameModeGame, 120, 3, 3, 1, VK_S, {"voice/Score", "no/12"}},
      {"score 0", kGameModeGame, 0, 3, 3, 1, VK_S, {"voice/Score", "keys/zero"}},
      {"score past the clips", kGameModeGame, 3010, 3, 3, 1, VK_S, {"voice/Score"}},
      {"fighters", kGameModeGame, 0, 2, 3, 1, VK_F, {"keys/fighters2"}},
      {"last fighter lost", kGameModeGame, 0, -1, 3, 1, VK_F, {"keys/fighters0"}},
      {"barriers", kGameModeGame, 0, 3, 0, 1, VK_B, {"keys/barriers0"}},
      {"stage", kGameModeGame, 0, 3, 3, 7, VK_L, {"stage/7"}},
      {"tutorial", kGameModeTutorial, 0, 3, 3, 1, VK_L, {"menu/tutorial"}},
      {"help", kGameModeGame, 0, 3, 3, 1, snd::VK_F1, {"keys/help_game"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.Set(kStart);
    StartGame(c.mode);
    TickUntilPlaying();
    game->m_nScore = c.score;
    game->m_nLives = c.lives;
    game->m_nBaria = c.baria;
    game->m_nStage = c.stage;
    game->m_dwTutorialNext = clock.Now() + 60000;  // the tutorial's next step keeps quiet
    const int phase = game->m_nPhase, x = game->m_Fighter.m_x;
    EXPECT_EQ(Press(c.key), c.said);
    // Nothing of the game itself moved.
    EXPECT_EQ(game->m_nPhase, phase);
    EXPECT_EQ(game->m_nResult, RESULT_NONE);
    EXPECT_EQ(game->m_Fighter.m_x, x);
    EXPECT_EQ(game->m_Lazer.m_nState, 0);
    EXPECT_EQ(game->m_Baria.m_nState, 0);
    EXPECT_EQ(game->m_nBaria, c.baria);
  }
}

TEST_F(PlayerKeysTest, TheSecondClipWaitsForTheFirstToEnd) {
  PlayingGame();
  game->m_nScore = 50;
  Finish();
  heard.clear();
  game->OnKeyUp(VK_S);
  Look();
  EXPECT_EQ(heard, Clips{"voice/Score"});
  // The test clips last 100 ms; the number follows a short breath later.
  Tick();
  Look();
  EXPECT_EQ(heard, Clips{"voice/Score"});
  Tick(2);
  Look();
  EXPECT_EQ(heard, (Clips{"voice/Score", "no/5"}));
}

TEST_F(PlayerKeysTest, RepeatSaysTheLastAnnouncementAgain) {
  // The stage announcement after clearing stage 4 with a score.
  StartGame();
  TickUntilPlaying();
  game->m_nStage = 4;
  game->m_nScore = 90;
  Finish();
  game->NextStage(KIND_CLEARED);
  SayToTheEnd();
  EXPECT_EQ(Press(VK_R, 30), (Clips{"stage/5", "voice/Score", "no/9", "voice/GetWideLazer"}));
  // Again and again: repeating does not change what was said last.
  EXPECT_EQ(Press(VK_R, 30), (Clips{"stage/5", "voice/Score", "no/9", "voice/GetWideLazer"}));

  // A readout is an announcement too; the score after a hit is one.
  EXPECT_EQ(Press(VK_F), Clips{"keys/fighters3"});
  EXPECT_EQ(Press(VK_R), Clips{"keys/fighters3"});
  clock.Advance(5000);
  game->PlayNumber(3);
  EXPECT_EQ(Press(VK_R), Clips{"no/3"});
}

TEST_F(PlayerKeysTest, ThePlayerKeysAnswerAtOnceWhileAStageIsAnnounced) {
  struct Case {
    UINT key;
    const char* said;  // the first clip of the answer
  };
  const Case cases[] = {
      {VK_S, "voice/Score"},  {VK_F, "keys/fighters3"},       {VK_B, "keys/barriers3"},     {VK_L, "stage/1"},
      {VK_R, "keys/nothing"}, {snd::VK_F1, "keys/help_game"}, {snd::VK_F3, "keys/speech10"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    clock.Set(kStart);
    StartGame();
    Tick(15);  // in the quiet before "Stage one."
    ASSERT_TRUE(game->m_Announce.Running());
    const auto said = Press(c.key, 0);  // no tick in between
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), c.said);
  }
  snd::SetGroupVolumeDb(snd::SOUND_GROUP_SPEECH, 0);

  // Answering does not move the announcement: the same clips at the same
  // times, whatever was asked in between on the keys' own player.
  clock.Set(kStart);
  StartGame();
  gt::Timeline timeline(*game, clock);
  for (int i = 0; i < 40; ++i) {
    if (i == 15) game->OnKeyUp(VK_F);
    if (i == 25) game->OnKeyUp(VK_B);
    Tick();
    timeline.Look();
  }
  EXPECT_FALSE(game->m_Announce.Running());
  EXPECT_EQ(Said(timeline), gt::AtTimes({"pause 2000", "msg1 STAGE 1 ", "pause 1000", "clip 10", "pause 1000"}));
}

TEST_F(PlayerKeysTest, TheGamesOwnKeysActWhenTheAnnouncementEnds) {
  // Escape during the first stage's announcement.
  StartGame();
  Tick(10);
  game->OnKeyUp(VK_ESCAPE);
  Tick(29);
  EXPECT_EQ(game->m_nResult, RESULT_NONE);
  Tick();  // 4 seconds in: said to the end
  EXPECT_EQ(game->m_nResult, GAME_END_MENU);

  // Space during the game-over readout goes on to the registration, as it
  // does after it.
  clock.Set(kStart);
  PlayingGame();
  game->m_nLives = 1;
  game->m_nScore = 30;
  PlaceUfoForNextTick(FirstUfo(), 0, game->m_Fighter.m_y);
  Tick(32);  // lost, and 3 seconds on the readout begins
  ASSERT_TRUE(game->m_Announce.Running());
  game->OnPreTranslateKey(VK_SPACE);
  game->OnKeyDown(VK_SPACE);
  game->OnKeyUp(VK_SPACE);
  Tick(19);
  EXPECT_EQ(game->m_nResult, RESULT_NONE);
  Tick();
  EXPECT_EQ(game->m_nResult, GAME_END_REGISTER);

  // Arrows and Space while a stage is announced after a clear: nothing
  // moves or fires, then or later.
  clock.Set(kStart);
  PlayingGame();
  game->NextStage(KIND_CLEARED);
  const int x = game->m_Fighter.m_x;
  for (UINT key : {static_cast<UINT>(VK_LEFT), static_cast<UINT>(VK_SPACE), static_cast<UINT>(0x5A)}) {
    game->OnPreTranslateKey(key);
    game->OnKeyDown(key);
    game->OnKeyUp(key);
  }
  SayToTheEnd();
  EXPECT_EQ(game->m_Fighter.m_x, x);
  EXPECT_EQ(game->m_Lazer.m_nState, 0);
  EXPECT_EQ(game->m_nBaria, 3);
  EXPECT_TRUE(game->m_arrHeldKeys.empty());
}

TEST_F(PlayerKeysTest, EachLostFighterIsCountedBeforeTheStageIsNamedAgain) {
  struct Case {
    int lives;  // before the loss
    const char* said;
  };
  const Case cases[] = {{3, "keys/fighters2"}, {2, "keys/last_fighter"}, {5, "keys/fighters4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lives);
    clock.Set(kStart);
    PlayingGame();
    game->m_nLives = c.lives;
    PlaceUfoForNextTick(FirstUfo(), 0, game->m_Fighter.m_y);
    Tick(31);  // the loss, and 3000 ms on: not yet
    ASSERT_EQ(game->m_nPhase, PHASE_LOST);
    Finish();
    heard.clear();
    Tick();  // 3100 ms after the loss
    Look();
    EXPECT_EQ(heard, Clips{c.said});
    // The stage is named where it always was, and R says it again.
    SayToTheEnd();
    EXPECT_EQ(Press(VK_R), Clips{"stage/1"});
  }
}

TEST_F(PlayerKeysTest, TheHelpHoldsTheGameStillUntilItEndsOrAKeyIsReleased) {
  PlayingGame();
  game->FireMissile(100, 100);
  game->m_dwNextSpawn = clock.m_now + 1000;
  const DWORD spawn = game->m_dwNextSpawn;
  const int spawned = game->m_nUfoSpawned;
  CUfo& u = FirstUfo();
  const CMisile& m = *game->m_arrMisile.at(0);
  const int ux = u.m_x, uy = u.m_y, my = m.m_y;
  EXPECT_EQ(Press(snd::VK_F1, 0), Clips{"keys/help_game"});
  const DWORD pausedAt = clock.m_now;
  Tick(20);
  EXPECT_EQ(u.m_x, ux);
  EXPECT_EQ(u.m_y, uy);
  EXPECT_EQ(m.m_y, my);
  EXPECT_EQ(game->m_nUfoSpawned, spawned);  // the launch timer waits too
  EXPECT_FALSE(gt::IsPlaying(u.m_SoundPlay, u.m_nLoopSound));
  EXPECT_FALSE(gt::IsPlaying(m.m_SoundPlay, m.m_nFlightSound));

  // Said to its end: the game goes on where it was.
  snd::RenderLoopback(48000);
  Tick();
  EXPECT_EQ(game->m_bHelpPause, 0);
  EXPECT_EQ(game->m_dwNextSpawn, spawn + (clock.m_now - pausedAt));
  EXPECT_TRUE(gt::IsLooping(u.m_SoundPlay, u.m_nLoopSound));
  EXPECT_TRUE(gt::IsLooping(m.m_SoundPlay, m.m_nFlightSound));
  EXPECT_NE(u.m_x, ux);

  // Any key stops it, and does nothing else: neither an arrow nor S.
  for (UINT key : {static_cast<UINT>(VK_LEFT), static_cast<UINT>(VK_S)}) {
    SCOPED_TRACE(key);
    Press(snd::VK_F1, 0);
    Tick(3);
    const int fx = game->m_Fighter.m_x;
    heard.clear();
    game->OnPreTranslateKey(key);
    game->OnKeyDown(key);
    game->OnKeyUp(key);
    Look();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(game->m_Fighter.m_x, fx);
    EXPECT_EQ(game->m_bHelpPause, 0);
    EXPECT_FALSE(gt::IsPlaying(game->m_KeyVoice, game->m_nHelpVoice));
  }

  // In the tutorial the next step waits for the help; Space stops it
  // without firing.
  clock.Set(kStart);
  StartGame(kGameModeTutorial);
  TickUntilPlaying();
  const DWORD next = game->m_dwTutorialNext;
  const int step = game->m_nTutorialStep;
  Press(snd::VK_F1, 100);  // 10 seconds of help
  EXPECT_EQ(game->m_nTutorialStep, step);
  game->OnKeyUp(VK_SPACE);
  EXPECT_EQ(game->m_Lazer.m_nState, 0);
  EXPECT_EQ(game->m_dwTutorialNext, next + 10000);

  // An announcement under way takes up again where it stopped.
  clock.Set(kStart);
  StartGame();
  Tick(10);
  Press(snd::VK_F1, 50);
  game->OnKeyUp(snd::VK_F1);  // any key: this one too
  EXPECT_TRUE(game->m_Announce.Running());
  EXPECT_EQ(game->m_dwStageStart, kStart + 8000 + 5000);
  Tick(9);
  EXPECT_TRUE(game->m_strMessage1.empty());
  Tick();  // 2 seconds of announcement and 5 of help since the start
  EXPECT_EQ(clock.m_now, kStart + 7000);
  EXPECT_EQ(game->m_strMessage1, "STAGE 1 ");
}

TEST_F(PlayerKeysTest, WhatTheGameSaysCutsAWaitingReadoutShort) {
  PlayingGame();
  game->m_nScore = 70;
  Finish();
  heard.clear();
  game->OnKeyUp(VK_S);
  game->PlayNumber(8);  // a UFO shot down at that moment
  for (int i = 0; i < 10; ++i) {
    Tick();
    Look();
  }
  Look();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "no/7"), 0);
}

TEST_F(PlayerKeysTest, VolumeKeysStepEachGroupAndSayTheNewLevel) {
  PlayingGame();
  snd::SetGroupVolumeDb(snd::SOUND_GROUP_SPEECH, 0);
  snd::SetGroupVolumeDb(snd::SOUND_GROUP_EFFECTS, -9);
  struct Step {
    UINT key;
    int speechDb, effectsDb;
    const char* said;
  };
  const Step steps[] = {
      {snd::VK_F3, 0, -9, "keys/speech10"},  {snd::VK_F2, -3, -9, "keys/speech9"},
      {snd::VK_F2, -6, -9, "keys/speech8"},  {snd::VK_F5, -6, -6, "keys/effects8"},
      {snd::VK_F4, -6, -9, "keys/effects7"}, {snd::VK_F4, -6, -12, "keys/effects6"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.said);
    EXPECT_EQ(Press(s.key), Clips{s.said});
    EXPECT_EQ(snd::GroupVolumeDb(snd::SOUND_GROUP_SPEECH), s.speechDb);
    EXPECT_EQ(snd::GroupVolumeDb(snd::SOUND_GROUP_EFFECTS), s.effectsDb);
  }
  // The voices and the UFO's hum are heard at the new levels, on top of
  // the volumes the game gave them.
  const SoundBuffer* voice = gt::Buffer(game->m_KeyVoice, game->m_nEffectsLevelVoice[6]);
  ASSERT_NE(voice, nullptr);
  EXPECT_NEAR(voice->LeftGain(), std::pow(10.0, (voice->GetVolume() - 600) / 2000.0), 1e-6);
  const CUfo& ufo = FirstUfo();
  const SoundBuffer* hum = gt::Buffer(ufo.m_SoundPlay, ufo.m_nLoopSound);
  ASSERT_NE(hum, nullptr);
  const double humDb = 20 * std::log10(std::max(hum->LeftGain(), hum->RightGain()));
  EXPECT_NEAR(humDb, (hum->GetVolume() - 1200) / 100.0, 0.01);
}

}  // namespace
