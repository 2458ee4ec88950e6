// The player measured on real OpenAL output: levels, pitch, play position,
// loading and the stored volumes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "platform/Clock.h"
#include "platform/Message.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundPlay.h"
#include "SoundEnv.h"
#include "WaveFile.h"

namespace {

using zt::Db;
using zt::kRate;
using zt::Rms;

class SoundPlayTest : public zt::LoopbackTest {
 protected:
  // A player on the slot with one file under each given id.
  std::unique_ptr<CSoundPlay> Player(int slot, const std::string& file, std::initializer_list<unsigned> ids) {
    auto p = std::make_unique<CSoundPlay>();
    p->m_nDevice = slot;
    EXPECT_TRUE(p->CreateDevice(Window()));
    for (unsigned id : ids) p->AddSoundFile(file, id);
    return p;
  }
  // The levels of both sides in dB relative to the file's own level, after
  // the gain changes have settled.
  std::pair<double, double> LevelsDb(double fileRms) {
    Render(2048);
    const auto out = Render(9600);
    return {Db(Rms(out, 0) / fileRms), Db(Rms(out, 1) / fileRms)};
  }

  zt::TempDir m_dir;
  // 1 kHz at half scale, a whole number of cycles so that it loops cleanly.
  const std::string m_sine = m_dir.Write("sine.zsd", zt::Wave16(zt::Sine(1000, kRate, kRate, 0.5), kRate));
  const double m_sineRms = 0.5 * 32767.0 / 32768.0 / std::sqrt(2.0);
};

TEST_F(SoundPlayTest, PanAndVolumeGiveTheirDecibelsOnEachSide) {
  auto p = Player(SOUND_DEVICE_PAN, m_sine, {0});
  ASSERT_TRUE(p->PlaySound(0, DSBPLAY_LOOPING));
  struct Case {
    LONG volume, pan;
    double left, right;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {-1, 0, -0.01, -0.01},
      {0, 1000, -10, 0},
      {0, -2000, 0, -20},
      {-600, 500, -11, -6},
      {-600, -500, -6, -11},
      {-3000, 3000, -60, -30},
      {0, 10000, -100, 0},
      {-10000, 0, -100, -100},
      // Beyond the ends the sound is fully on its side.
      {0, 10001, -100, 0},
      {-600, -25000, -6, -100},
  };
  // -100 dB is the bottom of the scale; OpenAL Soft mutes it outright.
  auto expectLevel = [](double measured, double expected) {
    if (expected <= -100) {
      EXPECT_LE(measured, -99.5);
    } else {
      EXPECT_NEAR(measured, expected, 0.5);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
    p->SetVolume(0, c.volume);
    p->SetPan(0, c.pan);
    const auto [l, r] = LevelsDb(m_sineRms);
    expectLevel(l, c.left);
    expectLevel(r, c.right);
  }

  // Volumes out of range are refused and the sound keeps what it had.
  p->SetVolume(0, -600);
  p->SetPan(0, 500);
  for (LONG v : {1L, 100L, -10001L}) p->SetVolume(0, v);
  const auto [l, r] = LevelsDb(m_sineRms);
  EXPECT_NEAR(l, -11, 0.5);
  EXPECT_NEAR(r, -6, 0.5);
}

TEST_F(SoundPlayTest, TheCentredSlotIgnoresPanAndAppliesVolumeToBothSides) {
  auto p = Player(SOUND_DEVICE_3D, m_sine, {0});
  ASSERT_TRUE(p->PlaySound(0, DSBPLAY_LOOPING));
  ASSERT_NE(p->m_p3DBuffer[0], nullptr);
  auto [l0, r0] = LevelsDb(m_sineRms);
  EXPECT_NEAR(l0, 0, 0.5);
  EXPECT_NEAR(r0, 0, 0.5);

  p->SetPan(0, 3000);
  p->SetVolume(0, -600);
  const auto [l, r] = LevelsDb(m_sineRms);
  EXPECT_NEAR(l, -6, 0.5);
  EXPECT_NEAR(r, -6, 0.5);
  EXPECT_EQ(p->m_pBuffer[0]->GetPan(), 0);

  // The 3D settings of the sound and of the one listener.
  EXPECT_FLOAT_EQ(p->m_p3DBuffer[0]->GetMinDistance(), 1.0f);
  EXPECT_FLOAT_EQ(p->m_p3DBuffer[0]->GetMaxDistance(), 3.0f);
  const snd::Listener* listener = snd::GetListener();
  ASSERT_NE(listener, nullptr);
  EXPECT_FLOAT_EQ(listener->dopplerFactor, 10.0f);
  EXPECT_FLOAT_EQ(listener->distanceFactor, 1.0f);
  EXPECT_FLOAT_EQ(listener->position[0] + listener->position[1] + listener->position[2], 0.0f);
}

TEST_F(SoundPlayTest, FrequencyIsElevenTenthsOfTheValueAndTheFirstCallUsesTheFilesOwn) {
  plat::ScopedVirtualClock clock;
  // 500 Hz recorded at 22050 Hz: the tone heard is 500 * played / 22050.
  const std::string file = m_dir.Write("tone.zsd", zt::Wave16(zt::Sine(500, 22050, 22050, 0.5), 22050));
  auto p = Player(SOUND_DEVICE_PAN, file, {0});
  ASSERT_TRUE(p->PlaySound(0, DSBPLAY_LOOPING));
  auto toneAfter = [&](DWORD hz) {
    p->SetFrequency(0, hz);
    Render(2048);
    return zt::ToneHz(Render(kRate), 0);
  };
  EXPECT_NEAR(zt::ToneHz(Render(kRate), 0), 500, 5);

  struct Step {
    DWORD asked;
    DWORD played;  // what the buffer is left at
  };
  const Step steps[] = {
      {5000, 24255},    // first call of the process: 1.1 x the file's 22050
      {10000, 11000},   // then 1.1 x the value asked for
      {190000, 11000},  // 209000 is above the range: refused
      {90, 11000},      // 99 is below it
      {0, 22050},       // 0 goes back to the file's own rate
      {40000, 44000},
  };
  for (const Step& s : steps) {
    const double tone = toneAfter(s.asked);
    EXPECT_EQ(p->m_pBuffer[0]->GetFrequency(), s.played) << "asked " << s.asked;
    EXPECT_NEAR(tone, 500.0 * s.played / 22050.0, 5.0) << "asked " << s.asked;
  }
  EXPECT_EQ(g_dwBaseFrequency, 22050u);
  p->SetFrequency(0, 91);  // 100 Hz, the lowest accepted
  EXPECT_EQ(p->m_pBuffer[0]->GetFrequency(), 100u);
  // Each call gives up the rest of its time slice.
  EXPECT_EQ(clock.clock.m_sleeps, std::vector<DWORD>(std::size(steps) + 1, 0));
}

// A clip whose sample k has the value k: what is rendered tells where the
// sound is playing.
class PositionTest : public SoundPlayTest {
 protected:
  static constexpr std::size_t kFrames = 24000;
  // The first frame after a restart where the sound is heard alone.
  static constexpr std::size_t kFade = zt::kFadeFrames;
  static constexpr std::size_t kEnd = zt::kEndFrames;
  void SetUp() override {
    SoundPlayTest::SetUp();
    m_ramp = m_dir.Write("ramp.zsd", zt::Wave16(zt::Ramp(kFrames), kRate));
    m_p = Player(SOUND_DEVICE_PAN, m_ramp, {7});
  }
  void TearDown() override {
    m_p.reset();
    SoundPlayTest::TearDown();
  }
  // The play position of a rendered frame (the fresh sound plays at -1).
  static long Pos(const std::vector<float>& out, std::size_t frame) {
    return std::lround(out[frame * 2] * 32768.0 / std::pow(10.0, -1.0 / 2000.0));
  }
  DWORD Status() { return m_p->m_pBuffer[7]->GetStatus(); }

  std::string m_ramp;
  std::unique_ptr<CSoundPlay> m_p;
};

TEST_F(PositionTest, PlayingAgainRestartsAOnceSoundAndEndsAtItsEnd) {
  ASSERT_TRUE(m_p->PlaySound(7, 0));
  auto out = Render(1000);
  EXPECT_EQ(Pos(out, 0), 0);
  EXPECT_EQ(Pos(out, 999), 999);
  EXPECT_EQ(Status(), DSBSTATUS_PLAYING);

  ASSERT_TRUE(m_p->PlaySound(7, 0));
  out = Render(kFrames + kEnd + 10);
  EXPECT_EQ(Pos(out, kFade), static_cast<long>(kFade));  // not 1000 + kFade
  EXPECT_EQ(Pos(out, kFrames - 1), static_cast<long>(kFrames - 1));
  EXPECT_EQ(out[(kFrames + kEnd) * 2], 0.0f);
  EXPECT_EQ(Status(), 0u);

  // A finished sound plays again from the start.
  ASSERT_TRUE(m_p->PlaySound(7, 0));
  EXPECT_EQ(Pos(Render(10), 0), 0);
}

TEST_F(PositionTest, ALoopingSoundIsRewoundWithoutStoppingAndTakesTheNewFlags) {
  ASSERT_TRUE(m_p->PlaySound(7, DSBPLAY_LOOPING));
  auto out = Render(kFrames + 100);
  EXPECT_EQ(Pos(out, kFrames - 1), static_cast<long>(kFrames - 1));
  EXPECT_EQ(Pos(out, kFrames), 0);  // wrapped round
  EXPECT_EQ(Status(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

  ASSERT_TRUE(m_p->PlaySound(7, DSBPLAY_LOOPING));
  out = Render(kFade + 100);
  EXPECT_EQ(Pos(out, kFade), static_cast<long>(kFade));
  EXPECT_EQ(Status(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

  // Played once now: rewound, and it ends instead of looping.
  Render(5000);
  ASSERT_TRUE(m_p->PlaySound(7, 0));
  EXPECT_EQ(Status(), DSBSTATUS_PLAYING);
  out = Render(kFrames + kEnd + 10);
  EXPECT_EQ(Pos(out, kFade), static_cast<long>(kFade));
  EXPECT_EQ(out[(kFrames + kEnd) * 2], 0.0f);
  EXPECT_EQ(Status(), 0u);
}

TEST_F(PositionTest, StopSilencesAndTheNextPlayStartsFromTheBeginning) {
  m_p->StopSound(7);  // not loaded yet: nothing happens
  ASSERT_TRUE(m_p->PlaySound(7, DSBPLAY_LOOPING));
  Render(3000);
  m_p->StopSound(7);
  EXPECT_EQ(Status(), 0u);
  Render(kFade);
  EXPECT_EQ(Rms(Render(1000), 0), 0.0);
  ASSERT_TRUE(m_p->PlaySound(7, 0));
  EXPECT_EQ(Pos(Render(10), 0), 0);
}

TEST_F(PositionTest, DestroyingThePlayerSilencesItsSounds) {
  ASSERT_TRUE(m_p->PlaySound(7, DSBPLAY_LOOPING));
  Render(1000);
  m_p.reset();
  Render(kFade);
  EXPECT_EQ(Rms(Render(1000), 0), 0.0);
}

TEST_F(SoundPlayTest, SoundsLoadOnFirstPlayAndReplayWithoutTheFile) {
  plat::MessageCapture messages;
  const std::string later = m_dir.path() + "/later.zsd";
  auto p = Player(SOUND_DEVICE_PAN, later, {5});
  p->AddSoundFile(m_sine, 6);
  EXPECT_FALSE(p->PlaySound(5, 0));  // registered, but no file yet
  EXPECT_EQ(p->m_pBuffer[5], nullptr);
  EXPECT_EQ(p->m_pBuffer[6], nullptr);  // registering reads nothing

  m_dir.Write("later.zsd", zt::Wave16(zt::Ramp(100), kRate));
  EXPECT_TRUE(p->PlaySound(5, 0));
  ASSERT_NE(p->m_pBuffer[5], nullptr);
  EXPECT_EQ(p->m_pBuffer[6], nullptr);
  EXPECT_EQ(p->m_p3DBuffer[5], nullptr);  // the pan slot has no 3D side

  std::filesystem::remove(later);
  EXPECT_TRUE(p->PlaySound(5, 0));

  // The first of two registrations of an id is the one loaded.
  p->AddSoundFile(m_sine, 9);
  p->AddSoundFile(later, 9);
  EXPECT_TRUE(p->PlaySound(9, 0));
  EXPECT_EQ(p->m_pBuffer[9]->Frames(), static_cast<std::size_t>(kRate));

  // Ids never registered, or outside the slots, play nothing.
  for (int id : {8, -1, kSoundSlots}) EXPECT_FALSE(p->PlaySound(id, 0)) << id;
  for (int id : {-1, kSoundSlots}) {
    p->StopSound(id);
    p->SetVolume(id, -100);
    p->SetPan(id, 100);
    p->SetFrequency(id, 1000);
  }
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(SoundPlayTest, VolumeIsStoredOnlyForLoadedSoundsAndOnlyForItsOwnPlayer) {
  auto a = Player(SOUND_DEVICE_PAN, m_sine, {3});
  a->SetVolume(3, -2000);  // before the load: neither applied nor stored
  EXPECT_EQ(a->m_lVolume[3], 0);
  ASSERT_TRUE(a->PlaySound(3, 0));
  // A fresh sound on the pan slot gets the volume store's "no entry", -1.
  EXPECT_EQ(a->m_pBuffer[3]->GetVolume(), -1);
  EXPECT_EQ(a->m_lVolume[3], -1);

  // A far-away UFO fades its sound out...
  a->SetVolume(3, -9600);
  EXPECT_EQ(a->m_lVolume[3], -9600);

  // ...which must not reach another player's sound of the same id.
  auto b = Player(SOUND_DEVICE_PAN, m_sine, {3});
  ASSERT_TRUE(b->PlaySound(3, DSBPLAY_LOOPING));
  EXPECT_EQ(b->m_pBuffer[3]->GetVolume(), -1);
  const auto [l, r] = LevelsDb(m_sineRms);
  EXPECT_NEAR(l, 0, 0.5);
  EXPECT_NEAR(r, 0, 0.5);
  b->StopSound(3);
  auto c = Player(SOUND_DEVICE_3D, m_sine, {3});
  ASSERT_TRUE(c->PlaySound(3, 0));
  EXPECT_EQ(c->m_pBuffer[3]->GetVolume(), 0);

  ASSERT_TRUE(a->PlaySound(3, 0));
  EXPECT_EQ(a->m_pBuffer[3]->GetVolume(), -9600);
  EXPECT_EQ(b->m_lVolume[3], -1);
}

TEST_F(SoundPlayTest, ADeviceSlotNeedsAWindowAndIsMadeOnce) {
  plat::MessageCapture messages;
  CSoundPlay p;
  p.m_nDevice = SOUND_DEVICE_PAN;
  p.AddSoundFile(m_sine, 0);
  EXPECT_TRUE(p.CreateDevice(nullptr));
  EXPECT_FALSE(p.PlaySound(0, 0));
  EXPECT_EQ(p.m_pBuffer[0], nullptr);

  int otherWindow = 0;
  EXPECT_TRUE(p.CreateDevice(Window()));
  EXPECT_TRUE(p.CreateDevice(&otherWindow));
  EXPECT_TRUE(p.PlaySound(0, 0));

  // The other slot is its own context on the same output.
  CSoundPlay menu;
  menu.AddSoundFile(m_sine, 0);
  EXPECT_FALSE(menu.PlaySound(0, 0));
  EXPECT_TRUE(menu.CreateDevice(&otherWindow));
  EXPECT_TRUE(menu.PlaySound(0, 0));
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(SoundPlayTest, ASlotThatCannotBeSetUpIsReportedOnceAndStaysSilent) {
  plat::MessageCapture messages;
  snd::FailContextsForTests(true);
  CSoundPlay p;
  p.m_nDevice = SOUND_DEVICE_PAN;
  p.AddSoundFile(m_sine, 0);
  EXPECT_FALSE(p.CreateDevice(Window()));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, "協調レベル設定失敗");
  EXPECT_EQ(messages.messages[0].caption, "");
  EXPECT_FALSE(p.PlaySound(0, 0));

  // Every sounding object tries again; the player is told only once.
  EXPECT_FALSE(p.CreateDevice(Window()));
  EXPECT_EQ(messages.messages.size(), 1u);
  snd::FailContextsForTests(false);
  EXPECT_TRUE(p.CreateDevice(Window()));
  EXPECT_TRUE(p.PlaySound(0, 0));
}

TEST_F(SoundPlayTest, AFullGameOfLoadedSoundsFindsSourcesForEveryOne) {
  // The game scene alone registers over 300 clips; each object adds its own.
  const std::string file = m_dir.Write("short.zsd", zt::Wave16(zt::Ramp(64), kRate));
  std::vector<std::unique_ptr<CSoundPlay>> players;
  int loaded = 0;
  for (int n = 0; n < 3; ++n) {
    players.push_back(std::make_unique<CSoundPlay>());
    CSoundPlay& p = *players.back();
    p.m_nDevice = SOUND_DEVICE_PAN;
    p.CreateDevice(Window());
    for (int id = 0; id < kSoundSlots; ++id) {
      p.AddSoundFile(file, static_cast<unsigned>(id));
      loaded += p.PlaySound(id, 0) ? 1 : 0;
    }
  }
  EXPECT_EQ(loaded, 3 * kSoundSlots);
}

}  // namespace
