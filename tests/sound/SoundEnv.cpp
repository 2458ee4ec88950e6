/*
 * Gives the sound tests a repeatable OpenAL output and the arithmetic to measure it. A static
 * object points ALSOFT_CONF at its own file before main; each test then runs on a freshly reset
 * loopback device. The measuring functions take one channel of interleaved stereo samples.
 */
#include "SoundEnv.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs before main, so before OpenAL reads its configuration. The file named
// by ALSOFT_CONF is read last and wins over every other one.
struct OwnOpenAlConfig {
  OwnOpenAlConfig() {
    // The process id keeps test programs running at the same time from sharing one file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zc_sound_alsoft_" + std::to_string(getpid()) + ".conf")).string();
    std::ofstream f(path, std::ios::trunc);
    f << "[general]\n"
         "channels = stereo\n"
         "sample-type = float32\n"
         "stereo-mode = speakers\n"
         "hrtf = false\n"
         "output-limiter = false\n"
         "dither = false\n"
         "volume-adjust = 0\n"
         "resampler = linear\n"
         "[decoder]\n"
         "hq-mode = false\n"
         "distance-comp = false\n"
         "nfc = false\n";
    f.close();
    setenv("ALSOFT_CONF", path.c_str(), 1);
    m_path = path;
  }
  ~OwnOpenAlConfig() {
    // With an error code passed in, a failed removal cannot throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
  }
  std::string m_path;
} g_ownConfig;

}  // namespace

namespace zt {

void LoopbackTest::SetUp() {
  snd::ResetForTests();
  ASSERT_TRUE(snd::UseLoopbackDevice(kRate)) << "OpenAL Soft loopback output not available";
}

void LoopbackTest::TearDown() { snd::ResetForTests(); }

double Rms(const std::vector<float>& stereo, int channel) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = static_cast<std::size_t>(channel); i < stereo.size(); i += 2, ++n) sum += stereo[i] * stereo[i];
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

double Db(double ratio) { return 20.0 * std::log10(ratio); }

double ToneHz(const std::vector<float>& stereo, int channel) {
  int crossings = 0;
  const std::size_t frames = stereo.size() / 2;
  for (std::size_t i = 1; i < frames; ++i) {
    const float a = stereo[(i - 1) * 2 + static_cast<std::size_t>(channel)];
    const float b = stereo[i * 2 + static_cast<std::size_t>(channel)];
    // A sine rises through zero once a cycle: 44 crossings in 4800 frames give 44 * 48000 / 4800 =
    // 440 Hz, and one crossing more or less shifts that by 10 Hz.
    if (a < 0.0f && b >= 0.0f) ++crossings;
  }
  return crossings * static_cast<double>(kRate) / static_cast<double>(frames);
}

}  // namespace zt
