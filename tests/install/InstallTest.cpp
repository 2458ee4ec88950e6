// The program as `cmake --install` lays it out: every file where a desktop
// expects it with the right modes, a menu
// entry and metainfo that the desktop's own validators accept, and a
// `zorvexc` command that starts the game from its base folder whatever the
// current directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

// The HTTP server header first: the X headers define macros it would trip on.
#include "../launcher/LauncherTestUtil.h"
#include "../gui/WaveRecording.h"
#include "../gui/XSession.h"
#include "platform/Version.h"

namespace {

namespace fs = std::filesystem;
using hoptest::Mode;
using hoptest::ReadFile;

const std::string kAppId = ZC_APP_ID;

class InstalledTree : public ::testing::Test {
 protected:
  // One install for all the checks; a blank in the prefix catches unquoted
  // paths in the command and the menu entry.
  static void SetUpTestSuite() {
    s_dir = new hoptest::TempDir();
    s_prefix = new fs::path(s_dir->path() / "zorvex prefix");
    // Folders follow the installer's umask: the usual one of a session.
    const mode_t old = ::umask(022);
    s_installed = hoptest::Run({ZC_CMAKE_COMMAND, "--install", ZC_BUILD_DIR, "--prefix", s_prefix->string()}, {},
                               *s_dir / "install.log", *s_dir / "install.err");
    ::umask(old);
  }
  static void TearDownTestSuite() {
    delete s_prefix;
    delete s_dir;
  }
  void SetUp() override {
    ASSERT_TRUE(s_installed.finished && s_installed.exitCode == 0) << ReadFile(*s_dir / "install.err");
  }

  static fs::path P(const std::string& rel) { return *s_prefix / rel; }
  static fs::path Base() { return P("lib/zorvexc"); }

  static hoptest::TempDir* s_dir;
  static fs::path* s_prefix;
  static hoptest::RunResult s_installed;
};
hoptest::TempDir* InstalledTree::s_dir = nullptr;
fs::path* InstalledTree::s_prefix = nullptr;
hoptest::RunResult InstalledTree::s_installed;

// Width and height from a PNG's header.
std::pair<int, int> PngSize(const fs::path& path) {
  const std::string b = ReadFile(path);
  if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(b[at]) << 24) | (static_cast<unsigned char>(b[at + 1]) << 16) |
           (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
  };
  return {be32(16), be32(20)};
}

TEST_F(InstalledTree, FilesAndModes) {
  struct Expect {
    const char* path;
    mode_t mode;
  };
  const Expect files[] = {
      {"bin/zorvexc", 0755},
      {"lib/zorvexc/ZorvexC", 0755},
      {"lib/zorvexc/HopperHttp", 0755},
      {"lib/zorvexc/version", 0644},
      {"lib/zorvexc/sound/menu/Title.zsd", 0644},
      {"lib/zorvexc/image/UFO.zim", 0644},
  };
  for (const Expect& e : files) {
    EXPECT_TRUE(fs::is_regular_file(P(e.path))) << e.path;
    EXPECT_EQ(Mode(P(e.path)), e.mode) << e.path;
  }
  EXPECT_EQ(ReadFile(Base() / "version"), std::string(plat::ProgramVersion()) + "\n");
  // Only the package marks its copy as the package manager's.
  EXPECT_FALSE(fs::exists(Base() / "installed-by-package"));

  // The whole asset pack, readable by everybody; every folder open to all.
  size_t assets = 0;
  for (const auto& e : fs::recursive_directory_iterator(*s_prefix)) {
    if (e.is_directory()) {
      EXPECT_EQ(Mode(e.path()), 0755u) << e.path();
    } else if (e.path().string().find("/lib/zorvexc/sound/") != std::string::npos ||
               e.path().string().find("/lib/zorvexc/image/") != std::string::npos) {
      ++assets;
      EXPECT_EQ(Mode(e.path()), 0644u) << e.path();
    }
  }
  size_t built = 0;
  for (const char* dir : {"sound", "image"})
    for (const auto& e : fs::recursive_directory_iterator(fs::path(ZC_TEST_BASE_DIR) / dir))
      built += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(assets, built);

  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string n = std::to_string(size);
    const fs::path icon = P("share/icons/hicolor/" + n + "x" + n + "/apps/" + kAppId + ".png");
    EXPECT_EQ(PngSize(icon), std::make_pair(size, size)) << icon;
    EXPECT_EQ(Mode(icon), 0644u) << icon;
  }
}

TEST_F(InstalledTree, MenuEntryAndMetainfoPassTheDesktopValidators) {
  const fs::path entry = P("share/applications/" + kAppId + ".desktop");
  const fs::path metainfo = P("share/metainfo/" + kAppId + ".metainfo.xml");
  const std::string out = *s_dir / "validate.out";
  for (const std::vector<std::string>& cmd :
       {std::vector<std::string>{ZC_DESKTOP_FILE_VALIDATE, entry.string()},
        // Without a network the validator cannot reach the home page; that
        // is the network's business, not the file's.
        std::vector<std::string>{ZC_APPSTREAMCLI, "validate", "--no-net", metainfo.string()}}) {
    const hoptest::RunResult r = hoptest::Run(cmd, {}, out, out);
    EXPECT_TRUE(r.finished && r.exitCode == 0) << cmd[0] << ":\n" << ReadFile(out);
  }

  const std::string desktop = ReadFile(entry);
  // The command by its full path, quoted because the prefix has a blank.
  EXPECT_NE(desktop.find("\nExec=\"" + P("bin/zorvexc").string() + "\"\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nIcon=" + kAppId + "\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nCategories=Game;"), std::string::npos) << desktop;
  for (const char* word : {"audio game;", "accessible;", "blind;"})
    EXPECT_NE(desktop.find(word), std::string::npos) << word;
  EXPECT_NE(ReadFile(metainfo).find("<release version=\"" + std::string(plat::ProgramVersion()) + "\""),
            std::string::npos);
}

TEST_F(InstalledTree, CommandStartsTheGameFromItsBaseFolderWhereverItIsCalled) {
  hoptest::TempDir elsewhere;
  const std::string out = elsewhere / "out.txt";

  // The version, as a packager asks for it (run from the root folder).
  hoptest::RunResult r =
      hoptest::Run({"sh", "-c", "cd / && exec \"$0\" --version", P("bin/zorvexc").string()}, {}, out);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFile(out), "ZorvexC " + std::string(plat::ProgramVersion()) + "\n");

  xs::Display x;
  ASSERT_TRUE(x.ok()) << "needs an X display (xvfb-run -a)";
  const std::string wav = elsewhere / "out.wav";
  std::ofstream(elsewhere / "alsoft.conf") << "[general]\ndrivers = wave\nchannels = stereo\nfrequency = 44100\n"
                                              "sample-type = int16\n[wave]\nfile = "
                                           << wav << "\n";
  xs::Program game;
  ASSERT_TRUE(game.Start(
      P("bin/zorvexc").string(), elsewhere.path().string(),
      {"XDG_CONFIG_HOME=" + elsewhere / "config", "ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + elsewhere / "alsoft.conf"}));
  // The command hands over to the game itself (same process).
  ASSERT_NE(x.FindWindow(game.pid, 15000), 0u) << "no window appeared";
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(game.pid) + "/cwd"), fs::canonical(Base()));
  // The title voice comes from the installed sound folder.
  double loudest = 0;
  for (int i = 0; i < 60 && loudest < 0.01; ++i) {
    xs::Pause(100);
    const wr::Recording rec = wr::Read(wav);
    for (double t = 0; t + 0.1 < rec.Seconds(); t += 0.1) loudest = std::max(loudest, rec.Rms(t, t + 0.1));
  }
  EXPECT_GT(loudest, 0.01) << "the title voice was not heard";
  kill(game.pid, SIGTERM);  // ends like "End"
  EXPECT_EQ(game.Wait(10000), 0);
}

}  // namespace
