// The voices stand clear above the game: a real game moment with the pack's
// sounds and the program's default sound settings, rendered by OpenAL Soft's
// loopback output. A UFO hums right above the fighter and a missile falls
// beside it while every voice clip the game can say is played in turn; each
// voice must be at least 6 dB louder than everything else playing.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/SceenGame.h"
#include "platform/Clock.h"
#include "platform/Gdi.h"
#include "platform/Random.h"
#include "shell/ZorvexReg.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSystem.h"

namespace {

const std::string kBase = ZC_TEST_BASE_DIR;
constexpr int kRate = 48000;

// Before main, so before OpenAL reads its configuration: nothing of the
// machine's settings (limiter, HRTF, volume) may change the levels.
struct NeutralOpenAl {
  NeutralOpenAl() {
    path = (std::filesystem::temp_directory_path() / ("zc_loudness_" + std::to_string(getpid()) + ".conf")).string();
    std::ofstream(path) << "[general]\nchannels = stereo\nsample-type = float32\nstereo-mode = speakers\n"
                           "hrtf = false\noutput-limiter = false\ndither = false\nvolume-adjust = 0\n"
                           "[decoder]\nhq-mode = false\ndistance-comp = false\nnfc = false\n";
    setenv("ALSOFT_CONF", path.c_str(), 1);
  }
  ~NeutralOpenAl() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  std::string path;
} g_neutral;

// Mean power of both sides together.
double Power(const std::vector<float>& stereo) {
  double sum = 0;
  for (float v : stereo) sum += static_cast<double>(v) * v;
  return stereo.empty() ? 0 : sum / static_cast<double>(stereo.size());
}

struct Voice {
  CSoundPlay* play;
  int id;
  std::string file;
};

TEST(Loudness, EveryVoiceIsSixDecibelsAboveTheGameWithTheDefaultSettings) {
  static wxInitializer wx;
  wxInitAllImageHandlers();
  ASSERT_TRUE(snd::UseLoopbackDevice(kRate));
  // The program's start: the profile of a first run gives the defaults.
  CZorvexReg().ApplySoundSettings();
  ASSERT_EQ(snd::GroupVolumeDb(snd::SOUND_GROUP_SPEECH), snd::kDefaultSpeechDb);

  plat::ScopedVirtualClock clock;
  plat::srand(1);
  plat::OffscreenWnd wnd(732, 570);
  double worst = 1e9;
  std::string worstFile;
  {
    CSceenGame game;
    game.m_nMode = kGameModeGame;
    game.Start(&wnd, kBase);
    for (int i = 0; i < 200 && game.m_nPhase == PHASE_ANNOUNCE; ++i) {
      clock.clock.Advance(100);
      game.Tick();
    }
    ASSERT_EQ(game.m_nPhase, PHASE_PLAY);
    ASSERT_EQ(game.m_arrUfo.size(), 1u);
    // The UFO a row above the fighter, centred on it after its next move.
    CUfo& ufo = *game.m_arrUfo[0];
    ufo.m_nDirection = 0;
    ufo.m_x = game.FighterCenter() - ufo.m_cx / 2 - CUfo::StepFor(ufo.m_nSpeed);
    ufo.m_y = game.m_Fighter.m_y - 3 * ufo.m_cy;
    // A missile falling 150 pixels to the side, high enough to whistle.
    game.FireMissile(game.FighterCenter() + 150, 200);
    ufo.m_dwLastShot = clock.clock.Now() + 100000;  // no other missile
    clock.clock.Advance(100);
    game.Tick();
    ASSERT_EQ(ufo.m_x + ufo.m_cx / 2, game.FighterCenter());
    ASSERT_EQ(game.m_arrMisile.size(), 1u);
    ASSERT_EQ(game.m_nPhase, PHASE_PLAY);

    // What the objects play, alone.
    snd::RenderLoopback(kRate / 5);
    const double bed = Power(snd::RenderLoopback(kRate));
    ASSERT_GT(bed, 1e-6) << "the UFO and the missile must be heard";

    std::vector<Voice> voices;
    for (CSoundPlay* play : {&game.m_SoundPlay, &game.m_KeyVoice})
      for (size_t i = 0; i < play->m_arrFiles.size(); ++i)
        if (snd::GroupOfFile(play->m_arrFiles[i]) == snd::SOUND_GROUP_SPEECH)
          voices.push_back({play, static_cast<int>(play->m_arrIds[i]), play->m_arrFiles[i]});
    ASSERT_GT(voices.size(), 350u);

    for (const Voice& v : voices) {
      ASSERT_TRUE(v.play->PlaySound(v.id, 0)) << v.file;
      const std::size_t frames = static_cast<std::size_t>(v.play->GetLength(v.id)) * kRate / 1000;
      ASSERT_GT(frames, 0u) << v.file;
      const double mix = Power(snd::RenderLoopback(frames));
      // Voice and hum do not correlate: their powers add.
      const double margin = 10 * std::log10(std::max(mix - bed, 1e-12) / bed);
      if (margin < worst) {
        worst = margin;
        worstFile = v.file;
      }
      EXPECT_GE(margin, 6.0) << v.file;
      v.play->StopSound(v.id);
    }
    game.Stop();
  }
  std::printf("smallest margin of a voice over the game: %.1f dB (%s)\n", worst, worstFile.c_str());
  RecordProperty("smallest_margin_db", std::to_string(worst));
  snd::ResetForTests();
}

}  // namespace
