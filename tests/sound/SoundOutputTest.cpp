// Both device slots on a real playback device: OpenAL Soft's wave-file
// backend records the program's one output stream, so what both slots play
// must end up in one file, each slot placed as it should be.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sound/SoundPlay.h"
#include "sound/SoundSystem.h"
#include "WaveFile.h"

namespace {

const std::string kDir =
    (std::filesystem::temp_directory_path() / ("zc_sound_out_" + std::to_string(getpid()))).string();

// Before main: OpenAL reads its drivers and configuration at first use.
struct WaveBackend {
  WaveBackend() {
    std::filesystem::create_directories(kDir);
    std::ofstream(kDir + "/alsoft.conf") << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 48000\n"
                                            "hrtf = false\noutput-limiter = false\nvolume-adjust = 0\n"
                                            "[wave]\nfile = "
                                         << kDir << "/out.wav\n";
    setenv("ALSOFT_CONF", (kDir + "/alsoft.conf").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
  }
  ~WaveBackend() {
    std::error_code ec;
    std::filesystem::remove_all(kDir, ec);
  }
} g_waveBackend;

// The peak of each channel in the recorded 16-bit stereo file.
std::pair<double, double> Peaks(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::size_t pos = 12;
  double peak[2] = {0, 0};
  while (pos + 8 <= all.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, &all[pos + 4], 4);
    if (std::memcmp(&all[pos], "data", 4) == 0) {
      // The size may not be final; take what is there.
      const std::size_t end = all.size();
      for (std::size_t i = pos + 8, n = 0; i + 2 <= end; i += 2, ++n) {
        std::int16_t v = 0;
        std::memcpy(&v, &all[i], 2);
        peak[n % 2] = std::max(peak[n % 2], std::abs(v / 32768.0));
      }
      break;
    }
    pos += 8 + size + (size & 1);
  }
  return {peak[0], peak[1]};
}

TEST(SoundOutput, BothSlotsPlayIntoTheOneRecordedStream) {
  zt::TempDir dir;
  const std::string low = dir.Write("low.zsd", zt::Wave16(zt::Sine(1000, 48000, 48000, 0.25), 48000));
  const std::string high = dir.Write("high.zsd", zt::Wave16(zt::Sine(1500, 48000, 48000, 0.5), 48000));
  int window = 0;
  {
    CSoundPlay menu;  // centred slot
    menu.AddSoundFile(low, 0);
    ASSERT_TRUE(menu.CreateDevice(&window));
    CSoundPlay game;
    game.m_nDevice = SOUND_DEVICE_PAN;
    game.AddSoundFile(high, 0);
    ASSERT_TRUE(game.CreateDevice(&window));
    ASSERT_TRUE(menu.PlaySound(0, DSBPLAY_LOOPING));
    ASSERT_TRUE(game.PlaySound(0, DSBPLAY_LOOPING));
    game.SetVolume(0, 0);
    game.SetPan(0, -10000);  // left only
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  snd::ResetForTests();  // closes the device, which finishes the file

  const auto [left, right] = Peaks(kDir + "/out.wav");
  EXPECT_NEAR(right, 0.25, 0.02);  // the centred sound alone
  EXPECT_GT(left, 0.6);            // both sounds
}

}  // namespace
