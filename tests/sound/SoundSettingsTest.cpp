// The player's sound settings measured on real OpenAL output: the speech and
// effects volumes on top of each sound's own volume and pan, and the narrow
// stereo mode.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "sound/SoundPlay.h"
#include "sound/SoundSettings.h"
#include "SoundEnv.h"
#include "WaveFile.h"

namespace {

using zt::Db;
using zt::kRate;
using zt::Rms;

// Fixture that registers one tone under two ids, once in a voice folder and once outside it, so a
// difference in measured level can come only from the group a sound falls into.
class SoundSettingsTest : public zt::LoopbackTest {
 protected:
  void SetUp() override {
    zt::LoopbackTest::SetUp();
    // One call makes both the sound folder and the voice folder inside it, before either file is
    // written.
    std::filesystem::create_directories(m_dir.path() + "/sound/voice");
    // The same tone as speech (a voice folder) and as an effect.
    const auto tone = zt::Wave16(zt::Sine(1000, kRate, kRate, 0.5), kRate);
    m_dir.Write("sound/voice/Tone.zsd", tone);
    m_dir.Write("sound/tone.zsd", tone);
    m_play = std::make_unique<CSoundPlay>();
    m_play->m_nDevice = SOUND_DEVICE_PAN;
    ASSERT_TRUE(m_play->CreateDevice(Window()));
    // Written as the game writes them.
    m_play->AddSoundFile(m_dir.path() + "\\sound\\voice\\Tone.zsd", kSpeech);
    m_play->AddSoundFile(m_dir.path() + "\\sound\\tone.zsd", kEffect);
  }
  void TearDown() override {
    // Members are destroyed only after TearDown has returned, so the player is released here,
    // ahead of the base fixture's own teardown.
    m_play.reset();
    zt::LoopbackTest::TearDown();
  }

  // Both sides in dB against the file's own level, one sound playing.
  std::pair<double, double> LevelsDb(int id) {
    // Both ids carry the same tone, so a second one still sounding would add to the level being
    // measured.
    for (int other : {kSpeech, kEffect})
      if (other != id) m_play->StopSound(other);
    m_play->PlaySound(id, DSBPLAY_LOOPING);
    // These frames are thrown away: gain changes and the end of the stopped sound need time to
    // settle.
    Render(2048);
    const auto out = Render(9600);
    return {Db(Rms(out, 0) / kToneRms), Db(Rms(out, 1) / kToneRms)};
  }

  static constexpr int kSpeech = 0, kEffect = 1;
  // RMS of a sine is its peak over the square root of two: 0.5 * 32767 / 32768 / 1.41421 is about
  // 0.35354, which LevelsDb takes as 0 dB.
  const double kToneRms = 0.5 * 32767.0 / 32768.0 / std::sqrt(2.0);
  zt::TempDir m_dir;
  std::unique_ptr<CSoundPlay> m_play;
};

// What decides is the folder inside the sound folder, with either kind of slash. A voice folder
// further up the path does not count, nor does a file that is itself called no.
TEST(SoundGroups, VoiceFoldersAreSpeechEverythingElseEffects) {
  struct Case {
    const char* path;
    int group;
  };
  const Case cases[] = {
      {"/opt/game\\sound\\menu\\Title.zsd", snd::SOUND_GROUP_SPEECH},
      {"/opt/game\\sound\\voice\\Score.zsd", snd::SOUND_GROUP_SPEECH},
      {"/opt/game\\sound\\stage\\3.zsd", snd::SOUND_GROUP_SPEECH},
      {"/opt/game\\sound\\text\\13.zsd", snd::SOUND_GROUP_SPEECH},
      {"/opt/game\\sound\\no\\300.zsd", snd::SOUND_GROUP_SPEECH},
      {"/opt/game/sound/keys/help_game.zsd", snd::SOUND_GROUP_SPEECH},
      {"/opt/game\\sound\\opning.zsd", snd::SOUND_GROUP_EFFECTS},
      {"/opt/game\\sound\\ufo1.zsd", snd::SOUND_GROUP_EFFECTS},
      {"/opt/voice/sound\\youlose.zsd", snd::SOUND_GROUP_EFFECTS},
      {"no.zsd", snd::SOUND_GROUP_EFFECTS},
  };
  for (const Case& c : cases) EXPECT_EQ(snd::GroupOfFile(c.path), c.group) << c.path;
}

TEST(SoundGroups, VolumesMoveInWholeStepsBetweenTheirLimits) {
  using snd::SOUND_GROUP_SPEECH;
  // Group volumes belong to the process and not to a player, so the test starts from a known value
  // and puts it back at the end.
  snd::SetGroupVolumeDb(SOUND_GROUP_SPEECH, 0);
  EXPECT_EQ(snd::StepGroupVolume(SOUND_GROUP_SPEECH, +1), 0);  // already loudest
  EXPECT_EQ(snd::GroupVolumeLevel(SOUND_GROUP_SPEECH), 10);
  int db = 0;
  // Ten steps of 3 dB lead from 0 to -30; the two extra ones must stay at the bottom.
  for (int i = 0; i < 12; ++i) db = snd::StepGroupVolume(SOUND_GROUP_SPEECH, -1);
  EXPECT_EQ(db, snd::kMinVolumeDb);
  EXPECT_EQ(snd::GroupVolumeLevel(SOUND_GROUP_SPEECH), 0);
  EXPECT_EQ(snd::StepGroupVolume(SOUND_GROUP_SPEECH, +1), -27);
  // Values from outside (a hand-edited profile) land on a step.
  for (auto [asked, got] : {std::pair{-7, -9}, {-6, -6}, {5, 0}, {-99, -30}, {-1, -3}}) {
    // A value between two steps goes to the quieter one, so -7 becomes -9 and -1 becomes -3, while
    // 5 and -99 are held at the limits 0 and -30.
    snd::SetGroupVolumeDb(SOUND_GROUP_SPEECH, asked);
    EXPECT_EQ(snd::GroupVolumeDb(SOUND_GROUP_SPEECH), got) << asked;
  }
  snd::SetGroupVolumeDb(SOUND_GROUP_SPEECH, 0);
}

TEST_F(SoundSettingsTest, EachGroupVolumeAddsToTheSoundsOwnVolumeAndPan) {
  // Playing comes first because a volume set on a sound that is not loaded is neither applied nor
  // stored.
  m_play->PlaySound(kSpeech, DSBPLAY_LOOPING);
  m_play->PlaySound(kEffect, DSBPLAY_LOOPING);
  for (int id : {kSpeech, kEffect}) {
    m_play->SetVolume(id, -300);
    m_play->SetPan(id, 600);
  }
  struct Case {
    int speechDb, effectsDb;
    double speechLeft, effectsLeft;  // the right side is 6 dB louder
  };
  // Volume -300 is -3 dB and pan 600 takes another 6 dB off the left, giving -9 before any group
  // volume. Speech at -6 therefore reads -15 on the left and -9 on the right, with effects
  // unchanged.
  const Case cases[] = {{0, 0, -9, -9}, {0, -9, -9, -18}, {-6, 0, -15, -9}, {-30, -12, -39, -21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speech " << c.speechDb << " effects " << c.effectsDb);
    // Set while both play: the change reaches sounds that are already on.
    snd::SetGroupVolumeDb(snd::SOUND_GROUP_SPEECH, c.speechDb);
    snd::SetGroupVolumeDb(snd::SOUND_GROUP_EFFECTS, c.effectsDb);
    const auto [sl, sr] = LevelsDb(kSpeech);
    EXPECT_NEAR(sl, c.speechLeft, 0.5);
    EXPECT_NEAR(sr, c.speechLeft + 6, 0.5);
    const auto [el, er] = LevelsDb(kEffect);
    EXPECT_NEAR(el, c.effectsLeft, 0.5);
    EXPECT_NEAR(er, c.effectsLeft + 6, 0.5);
  }
  // The game's own volume stays what it set.
  EXPECT_EQ(m_play->m_lVolume[kSpeech], -300);
}

TEST_F(SoundSettingsTest, NarrowStereoKeepsTheFarSideWithinTwelveDecibels) {
  m_play->PlaySound(kEffect, DSBPLAY_LOOPING);
  struct Case {
    bool narrow;
    LONG pan;
    double left, right;
  };
  // Without narrowing, pan counts in hundredths of a decibel, so -2000 puts the right side at -20
  // dB. Narrowing scales the full 10000 down to 12 dB in proportion: 5000 gives 6 dB and -2500
  // gives 3 dB.
  const Case cases[] = {
      {false, 10000, -100, 0}, {false, -2000, 0, -20}, {false, 0, 0, 0},     {true, 10000, -12, 0},
      {true, -10000, 0, -12},  {true, 5000, -6, 0},    {true, -2500, 0, -3}, {true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "narrow " << c.narrow << " pan " << c.pan);
    snd::SetNarrowStereo(c.narrow);
    m_play->SetPan(kEffect, c.pan);
    const auto [l, r] = LevelsDb(kEffect);
    for (auto [measured, expected] : {std::pair{l, c.left}, {r, c.right}}) {
      // A side at the bottom of the scale may be muted outright, so only an upper bound can be
      // checked.
      if (expected <= -100) {
        EXPECT_LE(measured, -99.5);
      } else {
        EXPECT_NEAR(measured, expected, 0.5);
      }
    }
  }
}

}  // namespace
