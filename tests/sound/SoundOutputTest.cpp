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
#include <sstream>
#include <thread>
#include <vector>

#include "platform/System.h"
#include "sound/OutputPeriod.h"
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

// A path from the environment, every letter of it: on Windows the narrow
// variables are in the ANSI code page, which loses letters.
std::filesystem::path EnvPath(const char* name) {
#ifdef _WIN32
  const wchar_t* v = _wgetenv(std::filesystem::path(name).wstring().c_str());
#else
  const char* v = std::getenv(name);
#endif
  return v ? std::filesystem::path(v) : std::filesystem::path();
}

std::string Utf8(const std::filesystem::path& p) {
  const std::u8string u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

std::filesystem::path FromUtf8(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// The player's own choice of period is found wherever the sound library
// reads its configuration on this system, whatever letters the path holds,
// and is left alone; a file of theirs without one reaches the library still,
// under ours.
TEST(OutputPeriodFile, ThePlayersOwnConfigurationIsFoundWhereverTheLibraryReadsIt) {
  namespace fs = std::filesystem;
  const fs::path base = fs::path(kDir) / u8"players \u00e9t\u00e9 \u65e5\u672c";
  fs::create_directories(base / "config");
  plat::SetEnv("HOME", Utf8(base / "config"));
  plat::SetEnv("XDG_CONFIG_HOME", Utf8(base / "config"));
  plat::SetEnv("XDG_CONFIG_DIRS", Utf8(base / "config"));
  const fs::path playersConf = EnvPath("ALSOFT_CONF");
  // Beside the program: the library's own name for it on this system.
  const std::vector<std::string> files = plat::OpenAlConfigFiles();
  fs::path besideProgram;
  for (const std::string& f : files) {
    const fs::path p = FromUtf8(f);
    if (p.parent_path() == FromUtf8(plat::GetProgramDir())) besideProgram = p;
  }
  ASSERT_FALSE(besideProgram.empty()) << "no file beside the program among " << files.size();
  struct Case {
    const char* name;
    fs::path file;
    const char* text;
    bool ours;
  };
  const Case cases[] = {
      {"named by ALSOFT_CONF, with a period", base / u8"\u4e00 alsoft.conf", "[general]\nperiod_size = 512\n", false},
      {"named by ALSOFT_CONF, without", base / u8"\u4e00 alsoft.conf", "[general]\nchannels = stereo\n", true},
      {"beside the program, with a period", besideProgram, "[general]\nperiods = 4\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(c.file) << c.text;
    if (c.file != besideProgram) plat::SetEnv("ALSOFT_CONF", Utf8(c.file));
    {
      snd::ShortPeriodRequest request;
      EXPECT_EQ(request.Requested(), c.ours);
      if (c.ours) {
        std::ifstream in(EnvPath("ALSOFT_CONF"));
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find(c.text), std::string::npos) << text.str();
      }
    }
    std::error_code ec;
    fs::remove(c.file, ec);
    plat::SetEnv("ALSOFT_CONF", Utf8(playersConf));
  }
}

// Our period goes into a passing file in the system's temporary folder (on
// Windows there is no /tmp), whatever letters its name holds; a folder that
// is not there is said on stderr and leaves the library's own period.
TEST(OutputPeriodFile, LandsInTheTemporaryFolderOrIsLeftOutWithAMessage) {
  namespace fs = std::filesystem;
  const fs::path base = fs::path(kDir) / u8"temp \u00e9t\u00e9 \u65e5\u672c";
  const fs::path empty = base / "config";
  fs::create_directories(empty);
  // None of the player's own files chooses a period here.
  plat::SetEnv("HOME", Utf8(empty));
  plat::SetEnv("XDG_CONFIG_HOME", Utf8(empty));
  plat::SetEnv("XDG_CONFIG_DIRS", Utf8(empty));
  plat::UnsetEnv("XDG_RUNTIME_DIR");
  const fs::path playersConf = EnvPath("ALSOFT_CONF");
  struct Case {
    const char* name;
    fs::path temp;
    bool made;
  };
  const Case cases[] = {
      {"a folder with non-ASCII letters", base / u8"\u4e00\u6642 \u00f8", true},
      {"a folder that is not there", base / "gone", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.made) fs::create_directories(c.temp);
    // Captured while TMP is the usual one: the capture's own file goes there.
    testing::internal::CaptureStderr();
    // TMPDIR is the one Linux reads, TMP and TEMP the ones Windows reads.
    const char* const tempVars[] = {"TMPDIR", "TMP", "TEMP"};
    std::vector<fs::path> usual;
    for (const char* var : tempVars) {
      usual.push_back(EnvPath(var));
      plat::SetEnv(var, Utf8(c.temp));
    }
    {
      snd::ShortPeriodRequest request;
      EXPECT_EQ(request.Requested(), c.made);
      const fs::path conf = EnvPath("ALSOFT_CONF");
      if (c.made) {
        EXPECT_EQ(conf.filename().string().rfind("zorvexc-alsoft-", 0), 0u) << Utf8(conf);
        EXPECT_TRUE(fs::is_regular_file(c.temp / conf.filename())) << Utf8(conf);
        std::ifstream in(conf);
        std::stringstream text;
        text << in.rdbuf();
        // The player's configuration first, then our period on top.
        EXPECT_NE(text.str().find("channels = stereo"), std::string::npos);
        EXPECT_NE(text.str().find("period_size = " + std::to_string(snd::kPeriodFrames)), std::string::npos);
      } else {
        EXPECT_EQ(conf, playersConf);
      }
    }
    for (std::size_t i = 0; i < usual.size(); ++i) {
      if (usual[i].empty()) {
        plat::UnsetEnv(tempVars[i]);
      } else {
        plat::SetEnv(tempVars[i], Utf8(usual[i]));
      }
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("no temporary folder") != std::string::npos, !c.made) << said;
    // Gone with the request, and the player's variable as it was.
    EXPECT_EQ(EnvPath("ALSOFT_CONF"), playersConf);
    if (c.made) {
      EXPECT_TRUE(fs::is_empty(c.temp));
    }
  }
}

}  // namespace
