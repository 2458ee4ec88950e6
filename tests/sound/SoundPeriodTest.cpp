// The output period: short unless the player's OpenAL configuration chooses
// one, read back from the real library on its wave-file output. The library
// reads its configuration once per process, so each case runs in a child.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sound/OutputPeriod.h"
#include "sound/SoundPlay.h"
#include "sound/SoundSystem.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  const char* alsoftrc;      // ~/.alsoftrc, nullptr for none
  const char* xdgHomeConf;   // $XDG_CONFIG_HOME/alsoft.conf
  const char* ownConfExtra;  // added to the file ALSOFT_CONF names
  int periodFrames;          // what the output must report
};

// Runs in the child: sets up the environment, opens the output the way the
// game does, and reports the period (or a negative code for a fault).
int OpenAndReport(const Case& c, const fs::path& dir) {
  const fs::path home = dir / "home", xdg = dir / "xdg", sys = dir / "sys";
  fs::create_directories(home);
  fs::create_directories(xdg);
  fs::create_directories(sys);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  setenv("XDG_CONFIG_DIRS", sys.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
  if (c.alsoftrc) std::ofstream(home / ".alsoftrc") << c.alsoftrc;
  if (c.xdgHomeConf) std::ofstream(xdg / "alsoft.conf") << c.xdgHomeConf;
  const std::string own = (dir / "own.conf").string();
  std::ofstream(own) << "[wave]\nfile = " << (dir / "out.wav").string() << "\n" << c.ownConfExtra;
  setenv("ALSOFT_CONF", own.c_str(), 1);

  int window = 0;
  CSoundPlay play;
  play.m_nDevice = SOUND_DEVICE_PAN;
  if (!play.CreateDevice(&window)) return -1;
  // The player's environment is as it was: the update launcher inherits it.
  const char* after = std::getenv("ALSOFT_CONF");
  if (!after || own != after) return -2;
  for (const auto& e : fs::directory_iterator(std::getenv("TMPDIR")))
    if (e.path().filename().string().rfind("zorvexc-alsoft-", 0) == 0) return -3;
  return snd::GetOutputTiming().periodFrames;
}

TEST(OutputPeriod, ShortUnlessThePlayersConfigurationChoosesOne) {
  const Case cases[] = {
      {"no period anywhere", nullptr, nullptr, "[general]\nchannels = stereo\nperiod_size =\n", snd::kPeriodFrames},
      {"home file sets the size", "[general]\nperiod_size = 512\n", nullptr, "", 512},
      {"config home sets only the count", nullptr, "[general]\nperiods = 4\n", "", 1024},
      {"own file sets a quoted size", nullptr, nullptr, "[general]\nperiod_size = \"128\"\n", 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = fs::temp_directory_path() / ("zc_period_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "tmp");
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      const int r = OpenAndReport(c, dir);
      snd::ShutDown();
      (void)!write(fds[1], &r, sizeof r);
      _exit(0);
    }
    close(fds[1]);
    int reported = -100;
    const ssize_t n = read(fds[0], &reported, sizeof reported);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    unsetenv("TMPDIR");
    fs::remove_all(dir);
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof reported));
    // The library reports a refresh rate; the frames come back from it
    // rounded.
    EXPECT_NEAR(reported, c.periodFrames, c.periodFrames / 100 + 1);
  }
}

}  // namespace
