// The whole update road as a player and a maker meet it: this version is
// installed for one user, the next one is released with tools/release.sh
// and a test key and served from 127.0.0.1, and "Update" is chosen in the
// real game. Then everything that must never cost the player a runnable
// game: a tampered release, an old signed release served again, and the
// updater killed at any moment.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <set>

// The HTTP server header first: the X headers define macros it would trip on.
#include "../launcher/LauncherTestUtil.h"
#include "../gui/XSession.h"
#include "../launcher/ChooseUpdate.h"
#include "platform/Version.h"

namespace {

namespace fs = std::filesystem;
using hoptest::ReadFile;

const std::string kNow = plat::ProgramVersion();
const std::string kNext = ZC_NEXT_VERSION;
const std::vector<std::string> kGameArgs = {"/FILE=zorvexc", "/SERVER_PATH=zorvexc", "/APPTITLE=zorvexc"};

// A base folder of the game as the maker packs it.
void MakeBaseFolder(const fs::path& folder, const std::string& game) {
  fs::create_directories(folder);
  fs::copy_file(game, folder / "ZorvexC");
  fs::copy_file(ZC_HOPPER_TEST_PROGRAM, folder / "HopperHttp");
  fs::copy_file(ZC_REFITTER_TEST_PROGRAM, folder / "Refitter.exe");
  for (const char* assets : {"sound", "image", "locale"})
    fs::copy(fs::path(ZC_TEST_BASE_DIR) / assets, folder / assets, fs::copy_options::recursive);
}

// The desktop files of version as the maker's build makes them: what an
// update puts in place of the installed ones. Each one says its version.
void MakeDesktopFiles(const fs::path& share, const std::string& version) {
  const fs::path packaging = fs::path(ZC_BUILD_DIR) / "packaging";
  fs::create_directories(share);
  // (where the text says kNow after prefix)
  const auto said = [&](std::string text, const std::string& prefix) {
    const size_t at = text.find(prefix + kNow);
    if (at != std::string::npos) text.replace(at + prefix.size(), kNow.size(), version);
    return text;
  };
  const std::string metainfo = "example.wexco.ZorvexC.metainfo.xml";
  hoptest::WriteFile(share / metainfo, said(ReadFile(packaging / metainfo), "release version=\""));
  hoptest::WriteFile(share / "zorvexc", ReadFile(packaging / "zorvexc") + "# " + version + "\n", 0755);
  hoptest::WriteFile(share / "example.wexco.ZorvexC.desktop.in",
                     ReadFile(std::string(ZC_SOURCE_DIR) + "/packaging/example.wexco.ZorvexC.desktop.in") +
                         "X-Version=" + version + "\n");
  hoptest::WriteFile(share / "zorvexc.6", said(ReadFile(packaging / "zorvexc.6"), "zorvexc "));
  hoptest::Run({"gzip", "-9n", (share / "zorvexc.6").string()});
}

// The BLAKE2b-512 of file in hex, as the maker's tool writes it.
std::string Blake2b(const fs::path& file, const fs::path& scratch) {
  hoptest::Run({"b2sum", "-l", "512", file.string()}, {}, scratch.string());
  return ReadFile(scratch).substr(0, 128);
}

// A copy of the release from, as name, to change.
fs::path Resigned(const fs::path& releases, const std::string& from, const std::string& name) {
  fs::copy(releases / from, releases / name, fs::copy_options::recursive);
  return releases / name / "zorvexc";
}
// text as folder's description, signed by the maker.
void Sign(const fs::path& folder, const std::string& text) {
  hoptest::WriteFile(folder / "release.txt", text);
  hoptest::WriteFile(folder / "release.txt.minisig", hoptest::Sign(hoptest::TestSecretKey(), folder / "release.txt"));
}

// Every entry below a and b is the same: kind, mode, time and bytes.
void ExpectSameTree(const fs::path& a, const fs::path& b) {
  std::set<fs::path> seen;
  const auto same = [&](const fs::path& rel) {
    const fs::path x = rel.empty() ? a : a / rel, y = rel.empty() ? b : b / rel;
    const fs::file_status sx = fs::symlink_status(x), sy = fs::symlink_status(y);
    ASSERT_EQ(sx.type(), sy.type()) << rel;
    EXPECT_EQ(sx.permissions(), sy.permissions()) << rel;
    EXPECT_EQ(fs::last_write_time(x), fs::last_write_time(y)) << rel;
    if (sx.type() == fs::file_type::regular) {
      EXPECT_TRUE(ReadFile(x) == ReadFile(y)) << rel << " differs";
    }
  };
  same({});
  for (const auto& e : fs::recursive_directory_iterator(a)) {
    seen.insert(fs::relative(e.path(), a));
    same(fs::relative(e.path(), a));
  }
  for (const auto& e : fs::recursive_directory_iterator(b))
    EXPECT_TRUE(seen.count(fs::relative(e.path(), b))) << fs::relative(e.path(), b) << " is only in " << b;
}

void Release(const std::string& version, const fs::path& from, const fs::path& out, const fs::path& log) {
  const hoptest::RunResult r =
      hoptest::Run({"bash", std::string(ZC_SOURCE_DIR) + "/tools/release.sh", "--version", version, "--secret-key",
                    hoptest::TestSecretKey(), "--public-key", std::string(ZC_HOPPER_KEY_DIR) + "/test.pub", "--out",
                    out.string(), "--from", from.string()},
                   {}, log.string(), log.string());
  if (!r.finished || r.exitCode != 0) throw std::runtime_error("release.sh failed: " + ReadFile(log));
}

class UpdateRoad : public ::testing::Test {
 protected:
  // The releases are made once: the next version, the installed version
  // served again, and variants of them that must be refused.
  static void SetUpTestSuite() {
    s_dir = new hoptest::TempDir();
    const fs::path d = s_dir->path();
    MakeBaseFolder(d / "base-next", ZC_NEXT_GAME);
    MakeDesktopFiles(d / "base-next/share", kNext);
    MakeBaseFolder(d / "base-now", std::string(ZC_TEST_BASE_DIR) + "/ZorvexC");
    const auto started = std::chrono::steady_clock::now();
    Release(kNext, d / "base-next", d / "releases/next", d / "release.log");
    s_releaseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Release(kNow, d / "base-now", d / "releases/same", d / "release.log");
    // The same programs with a token asset pack: an update that takes a
    // moment, so kills land in every step of it.
    for (const char* assets : {"sound", "image", "locale"}) {
      fs::remove_all(d / "base-next" / assets);
      fs::create_directories(d / "base-next" / assets);
      hoptest::WriteFile(d / "base-next" / assets / "token", assets);
    }
    Release(kNext, d / "base-next", d / "releases/small", d / "release.log");
    fs::remove_all(d / "base-next");
    fs::remove_all(d / "base-now");

    const fs::path next = d / "releases/next/zorvexc", same = d / "releases/same/zorvexc";
    const std::string nextArchive = "zorvexc-" + kNext + ".tar.gz", nowArchive = "zorvexc-" + kNow + ".tar.gz";
    // One byte of the archive changed after signing.
    fs::copy(d / "releases/next", d / "releases/tampered", fs::copy_options::recursive);
    {
      std::fstream f(d / "releases/tampered/zorvexc" / nextArchive, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(fs::file_size(next / nextArchive) / 2));
      f.put('\x5a');
    }
    // The new description with the installed version's archive (signed, but
    // not the archive the description names).
    fs::copy(d / "releases/next", d / "releases/swapped", fs::copy_options::recursive);
    fs::copy_file(same / nowArchive, d / "releases/swapped/zorvexc" / nextArchive,
                  fs::copy_options::overwrite_existing);
    fs::copy_file(same / (nowArchive + ".minisig"), d / "releases/swapped/zorvexc" / (nextArchive + ".minisig"),
                  fs::copy_options::overwrite_existing);
    // Those two are about the archive: they offer no file list, and the
    // updater goes to the archive at once.
    const std::string nextList = "files-" + kNext + ".txt";
    fs::remove(d / "releases/tampered/zorvexc" / nextList);
    fs::remove(d / "releases/swapped/zorvexc" / nextList);

    // The next version by the archive alone: its description without the
    // list (the list's two keys come last).
    const fs::path releases = d / "releases";
    std::string nextText = ReadFile(next / "release.txt");
    Sign(Resigned(releases, "next", "whole"), nextText.substr(0, nextText.find("\nfiles ") + 1));
    // File lists spoiled in each way the road must survive, each to end in
    // the archive's version: a file's published bytes are not the listed
    // ones
    std::string list = ReadFile(next / nextList);
    const size_t gameLine = list.rfind('\n', list.find(" ZorvexC\n")) + 1;
    std::istringstream fields(list.substr(gameLine));
    std::string kind, mode, mtime, size, packed, gameHash;
    fields >> kind >> mode >> mtime >> size >> packed >> gameHash;
    // (one byte of the game changed, packed as tightly as gzip can and
    // filled to the listed size: a whole stream that only the hash tells
    // from the real one),
    const fs::path badObject = Resigned(releases, "next", "badobject") / "files" / (gameHash + ".gz");
    std::string game = ReadFile(ZC_NEXT_GAME);
    game[game.size() / 2] ^= 0x5a;
    hoptest::WriteFile(d / "game", game);
    hoptest::Run({"bash", "-c", "gzip -9nc '" + (d / "game").string() + "' > '" + badObject.string() + "'"});
    fs::remove(d / "game");
    const std::uintmax_t packedBytes = std::stoull(packed);
    if (fs::file_size(badObject) > packedBytes) throw std::runtime_error("the changed game packs larger");
    fs::resize_file(badObject, packedBytes);
    // the list is not the one the description names,
    std::string changed = list;
    changed[gameLine + changed.substr(gameLine).find(gameHash)] ^= 1;
    hoptest::WriteFile(Resigned(releases, "next", "badlist") / nextList, changed);
    // the maker's signature over a list whose paths leave the new folder,
    const fs::path hostile = Resigned(releases, "next", "hostile");
    hoptest::WriteFile(hostile / nextList,
                       list + "f 755 " + mtime + " " + size + " " + packed + " " + gameHash + " ../../../ZorvexC\n");
    const std::string listHash = nextText.substr(nextText.find("files-blake2b ") + 14, 128);
    Sign(hostile, nextText.replace(nextText.find(listHash), 128, Blake2b(hostile / nextList, d / "b2sum.txt")));
    // and no file published at all.
    fs::remove_all(Resigned(releases, "next", "noobjects") / "files");

    // An older release, once really signed by the maker, served again.
    fs::copy(d / "releases/same", d / "releases/older", fs::copy_options::recursive);
    std::string text = ReadFile(same / "release.txt");
    text.replace(text.find("version " + kNow), 8 + kNow.size(), "version 0.9.0");
    hoptest::WriteFile(d / "releases/older/zorvexc/release.txt", text);
    hoptest::WriteFile(d / "releases/older/zorvexc/release.txt.minisig",
                       hoptest::Sign(hoptest::TestSecretKey(), d / "releases/older/zorvexc/release.txt"));

    // What may be executable anywhere in an installation: the signed programs.
    for (const std::string& p :
         {std::string(ZC_TEST_BASE_DIR) + "/ZorvexC", std::string(ZC_NEXT_GAME), std::string(ZC_HOPPER_TEST_PROGRAM),
          std::string(ZC_REFITTER_TEST_PROGRAM), std::string(ZC_BUILD_DIR) + "/packaging/zorvexc"})
      s_known->insert(ReadFile(p));
    s_known->insert(ReadFile(std::string(ZC_BUILD_DIR) + "/packaging/zorvexc") + "# " + kNext + "\n");

    s_server = new hoptest::LocalServer();
    s_server->server().set_mount_point("/download", (d / "releases").string());
    // The small release again, but every download past its description
    // sends half and then stalls until the test is over: a Cancel always
    // lands in the middle of one.
    s_server->server().Get(
        R"(/download/stall/zorvexc/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
          const std::string name = req.matches[1];
          const fs::path file = s_dir->path() / "releases/small/zorvexc" / name;
          if (!fs::is_regular_file(file)) {
            res.status = 404;
            return;
          }
          std::string bytes = ReadFile(file);
          if (name.rfind("release.txt", 0) == 0) {
            res.set_content(bytes, "application/octet-stream");
            return;
          }
          const size_t size = bytes.size();
          res.set_content_provider(size, "application/octet-stream",
                                   [bytes = std::move(bytes)](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                       sink.write(bytes.data(), bytes.size() / 2);
                                       s_stalled = true;
                                       return true;
                                     }
                                     for (int i = 0; i < 600 && !s_stallEnds; ++i)
                                       std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     return false;
                                   });
        });
    s_server->Start();
  }
  static void TearDownTestSuite() {
    delete s_server;
    delete s_dir;
  }

  void SetUp() override { Install(); }

  // Whatever a failed run left running from this installation (a game the
  // launcher brought back, a new version that did not quit) must not live
  // on: it would hold the test runner's output open.
  void TearDown() override {
    const std::string prefix = Prefix() + "/";
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      if (fs::read_symlink(e.path() / "exe", ec).string().rfind(prefix, 0) == 0) {
        ADD_FAILURE() << "pid " << name << " from the installation was still running";
        kill(std::stoi(name), SIGKILL);
      }
    }
  }

  // This version, installed for one user as `cmake --install` lays it out,
  // with the launcher that trusts the test key.
  void Install() {
    fs::remove_all(m_home.path() / ".local");
    const hoptest::RunResult r = hoptest::Run({ZC_CMAKE_COMMAND, "--install", ZC_BUILD_DIR, "--prefix", Prefix()}, {},
                                              m_home / "install.log", m_home / "install.log");
    ASSERT_TRUE(r.finished && r.exitCode == 0) << ReadFile(m_home / "install.log");
    fs::copy_file(ZC_HOPPER_TEST_PROGRAM, Prefix() + "/lib/zorvexc/HopperHttp", fs::copy_options::overwrite_existing);
  }

  std::string Prefix() const { return m_home / ".local"; }
  std::string Messages() const { return m_home / "messages.txt"; }
  std::string Base(const std::string& release) const { return s_server->Url("/download/" + release + "/"); }

  // The version the player's command starts ("" when it starts nothing).
  std::string CommandVersion() {
    const std::string out = m_home / "version.txt";
    const hoptest::RunResult r = hoptest::Run({Prefix() + "/bin/zorvexc", "--version"}, {}, out);
    std::string text = ReadFile(out);
    if (!r.finished || r.exitCode != 0 || text.rfind("ZorvexC ", 0) != 0) return "";
    return text.substr(8, text.size() - 9);
  }

  // Every executable file in the installation is one of the maker's. The one
  // exception is a file tar was writing when the updater was killed: it lies
  // in the hidden staging folder (never started, removed by the next run) and
  // holds the first bytes of a signed file, nothing else.
  void ExpectNothingUnsignedExecutable(const std::string& when) {
    for (const auto& e : fs::recursive_directory_iterator(Prefix())) {
      if (!e.is_regular_file() || e.is_symlink() || !hoptest::IsExecutable(e.path())) continue;
      const std::string bytes = ReadFile(e.path());
      bool signedBytes = s_known->count(bytes) > 0;
      bool inStaging = false;
      for (const auto& part : e.path()) inStaging = inStaging || part.string().rfind(".staging-", 0) == 0;
      if (!signedBytes && inStaging) {
        for (const std::string& known : *s_known)
          if (known.size() > bytes.size() && known.compare(0, bytes.size(), bytes) == 0) signedBytes = true;
      }
      EXPECT_TRUE(signedBytes) << when << ": " << e.path() << " is executable but not signed";
    }
  }

  // The updater as the launcher leaves it: saved beside the launcher and
  // started from there with the game's arguments; without a display.
  // (save: false for a second one started while the first runs.)
  pid_t StartUpdater(const std::string& release, const std::vector<std::string>& args = kGameArgs, bool save = true) {
    const std::string saved = Prefix() + "/lib/zorvexc/Refitter.exe";
    if (save) fs::copy_file(ZC_REFITTER_TEST_PROGRAM, saved, fs::copy_options::overwrite_existing);
    std::vector<std::string> argv = {saved};
    argv.insert(argv.end(), args.begin(), args.end());
    return hoptest::Spawn(argv,
                          {{"DISPLAY", ""},
                           {"WAYLAND_DISPLAY", ""},
                           {"ZORVEX_DOWNLOAD_BASE", Base(release)},
                           {"ZC_HOPPER_MESSAGE_LOG", Messages()}},
                          "/dev/null", m_home / "updater.err");
  }
  hoptest::RunResult RunUpdater(const std::string& release) { return hoptest::Await(StartUpdater(release)); }

  hoptest::TempDir m_home;

  static hoptest::TempDir* s_dir;
  static hoptest::LocalServer* s_server;
  static std::set<std::string>* s_known;
  static double s_releaseSeconds;
  static std::atomic<bool> s_stalled, s_stallEnds;
};
hoptest::TempDir* UpdateRoad::s_dir = nullptr;
hoptest::LocalServer* UpdateRoad::s_server = nullptr;
std::set<std::string>* UpdateRoad::s_known = new std::set<std::string>();
double UpdateRoad::s_releaseSeconds = 0;
std::atomic<bool> UpdateRoad::s_stalled{false}, UpdateRoad::s_stallEnds{false};

// The process whose program file is path, if one runs.
pid_t FindProcess(const std::string& path) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(e.path() / "exe", ec) == path) return std::stoi(name);
  }
  return -1;
}

TEST_F(UpdateRoad, UpdateChosenInTheGameInstallsTheNextVersionAndKeepsTheProfile) {
  std::printf("release.sh packed and signed a release in %.1f s\n", s_releaseSeconds);
  xs::Display x;
  ASSERT_TRUE(x.ok()) << "needs an X display (xvfb-run -a)";
  const std::string config = m_home / "config";
  fs::create_directories(config + "/wexco/ZorvexC");
  const std::string profile = config + "/wexco/ZorvexC/profile.ini";
  hoptest::WriteFile(profile,
                     "# profile of this program; edit at your own risk\n\taria\tSecret\n\tname\tKept Player\n");
  // A sanitizer build's updater is larger than the launcher's built-in cap.
  const std::vector<std::string> env = {"ZORVEX_DOWNLOAD_BASE=" + Base("next"), "ZC_HOPPER_MESSAGE_LOG=" + Messages(),
                                        "XDG_CONFIG_HOME=" + config, "ALSOFT_DRIVERS=null", "ZORVEX_UPDATER_MAX_MB=64"};
  ASSERT_EQ(CommandVersion(), kNow);

  xs::Program game;
  ASSERT_TRUE(game.Start(Prefix() + "/bin/zorvexc", m_home.path().string(), env));
  std::chrono::steady_clock::time_point spaceAt;
  ChooseUpdate(x, game, &spaceAt);
  if (HasFatalFailure()) return;

  // The updater shows its window, installs, and starts the new game.
  const std::string nextGame = Prefix() + "/lib/zorvexc-versions/" + kNext + "/ZorvexC";
  pid_t next = -1;
  for (int i = 0; i < 600 && next < 0; ++i, xs::Pause(100)) next = FindProcess(nextGame);
  ASSERT_GT(next, 0) << "the new version was not started\n" << ReadFile(Messages());
  EXPECT_NE(x.FindWindow(next, 15000), 0u) << "the new game opened no window";
  // What the player waits, for the record (looked for every 100 ms).
  std::printf("from Space on \"Update\" to the new game's window: %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - spaceAt).count());
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(next) + "/cwd"), fs::path(nextGame).parent_path());
  xs::Pause(1500);  // its menu is up (a quit before that is the shell's business)
  // A slow start (sanitizer builds) can miss a first SIGTERM; ask again.
  for (int i = 0; i < 100 && kill(next, 0) == 0; ++i) {
    if (i % 20 == 0) kill(next, SIGTERM);
    xs::Pause(100);
  }
  EXPECT_NE(kill(next, 0), 0) << "the new game did not end on SIGTERM";

  EXPECT_EQ(CommandVersion(), kNext);
  EXPECT_EQ(ReadFile(Messages()), "") << "no failure was reported";
  EXPECT_NE(ReadFile(profile).find("\tname\tKept Player\n"), std::string::npos) << ReadFile(profile);
  // The version it replaced is kept for a rollback, and the new one has
  // every file it had (translations too).
  const fs::path kept = Prefix() + "/lib/zorvexc-versions/" + kNow;
  EXPECT_TRUE(fs::exists(kept / "ZorvexC"));
  for (const auto& e : fs::recursive_directory_iterator(kept)) {
    const fs::path name = fs::relative(e.path(), kept);
    EXPECT_TRUE(fs::exists(fs::path(nextGame).parent_path() / name)) << name << " is missing from the new version";
  }
  ExpectNothingUnsignedExecutable("after the update");
  // The command, menu entry, metainfo and manual now speak of the new
  // version; the entry still starts this install's command.
  const std::string share = Prefix() + "/share";
  EXPECT_NE(ReadFile(share + "/metainfo/example.wexco.ZorvexC.metainfo.xml").find("release version=\"" + kNext),
            std::string::npos);
  EXPECT_NE(ReadFile(Prefix() + "/bin/zorvexc").find("# " + kNext), std::string::npos);
  const std::string entry = ReadFile(share + "/applications/example.wexco.ZorvexC.desktop");
  EXPECT_NE(entry.find("X-Version=" + kNext), std::string::npos) << entry;
  EXPECT_NE(entry.find("Exec=" + Prefix() + "/bin/zorvexc\n"), std::string::npos) << entry;
  const std::string man = m_home / "man.txt";
  hoptest::Run({"bash", "-c", "gzip -dc '" + share + "/man/man6/zorvexc.6.gz'"}, {}, man);
  EXPECT_NE(ReadFile(man).find("zorvexc " + kNext), std::string::npos);
  // Unpacked with the archive's times: when it was released, not 1970.
  EXPECT_GT(fs::last_write_time(nextGame), fs::file_time_type::clock::now() - std::chrono::hours(24));

  // And the command takes the player back to it.
  const hoptest::RunResult r =
      hoptest::Run({Prefix() + "/bin/zorvexc", "--rollback"}, {}, "/dev/null", m_home / "rollback.err");
  EXPECT_TRUE(r.finished && r.exitCode == 0) << ReadFile(m_home / "rollback.err");
  EXPECT_EQ(CommandVersion(), kNow);
}

// A release that is not the maker's, or not newer, changes nothing and says
// why; the game that was there stays.
TEST_F(UpdateRoad, ARefusedReleaseLeavesTheInstalledGame) {
  struct Case {
    const char* release;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"tampered", 1, "is not the one the maker signed"},
      // (refused by its size or by its hash, whichever of the two archives
      // came out larger)
      {"swapped", 1, "The installed version is unchanged."},
      {"same", 0, "is up to date"},
      {"older", 0, "is up to date"},
      {"missing", 1, "could not be fetched"},
  };
  for (const Case& c : cases) {
    fs::remove(Messages());
    const hoptest::RunResult r = RunUpdater(c.release);
    ASSERT_TRUE(r.finished) << c.release;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.release << ": " << ReadFile(m_home / "updater.err");
    EXPECT_NE(ReadFile(Messages()).find(c.says), std::string::npos) << c.release << ": " << ReadFile(Messages());
    EXPECT_EQ(CommandVersion(), kNow) << c.release;
    EXPECT_FALSE(fs::exists(Prefix() + "/lib/zorvexc-versions/" + kNext)) << c.release;
    ExpectNothingUnsignedExecutable(c.release);
  }
}

// File by file, the update builds the very folder the archive gives: the
// same entries, bytes, modes and times; and it brings only what changed.
TEST_F(UpdateRoad, FileByFileGivesTheArchivesFolder) {
  const fs::path installed = Prefix() + "/lib/zorvexc-versions/" + kNext, byFile = m_home / "by-file";
  hoptest::RunResult r = RunUpdater("next");
  ASSERT_TRUE(r.finished && r.exitCode == 0) << ReadFile(m_home / "updater.err");
  const std::string said = ReadFile(m_home / "updater.err");
  EXPECT_NE(said.find("file by file"), std::string::npos) << said;
  std::printf("%s", said.substr(said.find("Refitter: version")).c_str());
  fs::rename(installed, byFile);

  Install();
  r = RunUpdater("whole");
  ASSERT_TRUE(r.finished && r.exitCode == 0) << ReadFile(m_home / "updater.err");
  EXPECT_EQ(ReadFile(m_home / "updater.err").find("file by file"), std::string::npos);
  ExpectSameTree(byFile, installed);
}

// Whatever spoils the file list or its files, the archive is the way on:
// never a file the maker did not publish, nothing outside the new folder.
TEST_F(UpdateRoad, ASpoiledFileListFallsBackToTheArchive) {
  const std::pair<const char*, const char*> cases[] = {
      {"badobject", "ZorvexC is not the file the list names"},
      {"badlist", "the file list is not the one the release names"},
      {"hostile", "names a path outside the new version"},
      {"noobjects", "could not be downloaded"},
  };
  for (const auto& [release, why] : cases) {
    SCOPED_TRACE(release);
    Install();
    fs::remove(Messages());
    const hoptest::RunResult r = RunUpdater(release);
    const std::string said = ReadFile(m_home / "updater.err");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << said << ReadFile(Messages());
    const size_t fallback = said.find("the archive instead of the file list: ");
    EXPECT_NE(fallback, std::string::npos) << said;
    EXPECT_NE(said.find(why, fallback), std::string::npos) << said;
    EXPECT_EQ(CommandVersion(), kNext);
    EXPECT_TRUE(ReadFile(Prefix() + "/lib/zorvexc-versions/" + kNext + "/ZorvexC") == ReadFile(ZC_NEXT_GAME));
    EXPECT_FALSE(fs::exists(Prefix() + "/ZorvexC"));
    ExpectNothingUnsignedExecutable(release);
  }
}

// Killed at any moment, the updater leaves the old or the new version ready
// to start, and the next run finishes the job.
TEST_F(UpdateRoad, KilledAtAnyMomentLeavesARunnableGame) {
  // How long an update takes here, to spread the kills over it.
  auto started = std::chrono::steady_clock::now();
  hoptest::RunResult r = RunUpdater("small");
  ASSERT_TRUE(r.finished && r.exitCode == 0) << ReadFile(m_home / "updater.err");
  const auto full = std::chrono::steady_clock::now() - started;
  std::printf("one update took %.2f s\n", std::chrono::duration<double>(full).count());
  ASSERT_EQ(CommandVersion(), kNext);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> moment(0, std::chrono::duration_cast<std::chrono::milliseconds>(full).count());
  int old = 0, updated = 0;
  for (int run = 0; run < 20; ++run) {
    // From the version before: a fresh plain install now and then (the
    // first update turns it into the kept-versions layout), else a rollback.
    if (run % 5 == 0) {
      Install();
    } else if (CommandVersion() == kNext) {
      r = hoptest::Run({Prefix() + "/bin/zorvexc", "--rollback"});
      ASSERT_TRUE(r.finished && r.exitCode == 0);
    }
    ASSERT_EQ(CommandVersion(), kNow) << "run " << run;

    const long at = moment(random);
    const pid_t pid = StartUpdater("small");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(at));
    kill(pid, SIGKILL);
    hoptest::Await(pid);

    const std::string after = CommandVersion();
    EXPECT_TRUE(after == kNow || after == kNext) << "run " << run << " killed after " << at << " ms: '" << after << "'";
    (after == kNext ? updated : old)++;
    ExpectNothingUnsignedExecutable("run " + std::to_string(run));

    // What it left does not stand in the way of the next update.
    r = RunUpdater("small");
    ASSERT_TRUE(r.finished) << "run " << run;
    EXPECT_EQ(CommandVersion(), kNext) << "run " << run << ": " << ReadFile(m_home / "updater.err");
    for (const auto& e : fs::directory_iterator(Prefix() + "/lib/zorvexc-versions")) {
      const std::string n = e.path().filename().string();
      EXPECT_TRUE(n == ".lock" || n == kNow || n == kNext) << "run " << run << " left " << n;
    }
  }
  std::printf("killed runs: %d left the old version, %d the new one\n", old, updated);
}

// Two updaters started together (two launchers at once): one installs, the
// other waits for it, finds the new version and says so; the version it
// replaced is kept and the player can go back to it.
TEST_F(UpdateRoad, TwoUpdatersAtOnceInstallOnce) {
  const pid_t first = StartUpdater("small");
  const pid_t second = StartUpdater("small", kGameArgs, false);
  const hoptest::RunResult a = hoptest::Await(first), b = hoptest::Await(second);
  ASSERT_TRUE(a.finished && b.finished);
  EXPECT_EQ(a.exitCode, 0);
  EXPECT_EQ(b.exitCode, 0);
  const std::string said = ReadFile(Messages());
  const size_t upToDate = said.find("is up to date");
  EXPECT_NE(upToDate, std::string::npos) << said;
  EXPECT_EQ(said.find("is up to date", upToDate + 1), std::string::npos) << "said twice: " << said;
  EXPECT_EQ(said.find("could not"), std::string::npos) << said;
  EXPECT_EQ(CommandVersion(), kNext);
  const fs::path kept = Prefix() + "/lib/zorvexc-versions/" + kNow;
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(kept))) << "the replaced version is gone";
  const hoptest::RunResult r =
      hoptest::Run({Prefix() + "/bin/zorvexc", "--rollback"}, {}, "/dev/null", m_home / "rollback.err");
  EXPECT_TRUE(r.finished && r.exitCode == 0) << ReadFile(m_home / "rollback.err");
  EXPECT_EQ(CommandVersion(), kNow);
}

// Stopped at any moment (an interrupt without a window, as Cancel in it):
// before the switch nothing changes and nothing is left; after it the new
// version stays and the player is told it was too late.
TEST_F(UpdateRoad, CancelledAtAnyMomentStopsCleanly) {
  auto started = std::chrono::steady_clock::now();
  hoptest::RunResult r = RunUpdater("small");
  ASSERT_TRUE(r.finished && r.exitCode == 0) << ReadFile(m_home / "updater.err");
  const long fullMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  int cancelled = 0, late = 0;
  for (int run = 0; run < 8; ++run) {
    if (CommandVersion() == kNext) {
      r = hoptest::Run({Prefix() + "/bin/zorvexc", "--rollback"});
      ASSERT_TRUE(r.finished && r.exitCode == 0);
    }
    ASSERT_EQ(CommandVersion(), kNow) << "run " << run;
    fs::remove(Messages());
    const long at = fullMs * run / 8;
    fs::remove(m_home / "updater.err");
    const pid_t pid = StartUpdater("small");
    ASSERT_GT(pid, 0);
    // From its first step on: the signal is its Cancel from then.
    for (int i = 0; i < 500 && ReadFile(m_home / "updater.err").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(at));
    kill(pid, SIGINT);
    r = hoptest::Await(pid);
    ASSERT_TRUE(r.finished) << "run " << run;
    const std::string said = ReadFile(Messages()), after = CommandVersion();
    if (said.find("was cancelled") != std::string::npos) {
      ++cancelled;
      EXPECT_EQ(r.exitCode, 1) << "run " << run;
      EXPECT_EQ(after, kNow) << "run " << run << " cancelled after " << at << " ms";
    } else {
      // Too late, or already done: the new version, and the player knows.
      late += said.find("too late to cancel") != std::string::npos;
      EXPECT_EQ(r.exitCode, 0) << "run " << run << ": " << said;
      EXPECT_EQ(after, kNext) << "run " << run << ": " << said;
    }
    for (const auto& e : fs::directory_iterator(Prefix() + "/lib/zorvexc-versions")) {
      const std::string n = e.path().filename().string();
      EXPECT_TRUE(n == ".lock" || n == kNow || n == kNext) << "run " << run << " left " << n;
    }
    for (const auto& e : fs::directory_iterator(Prefix() + "/lib"))
      EXPECT_NE(e.path().filename().string().rfind(".zorvexc.new-", 0), 0u) << "run " << run;
  }
  std::printf("cancelled runs: %d stopped, %d too late\n", cancelled, late);
  EXPECT_GT(cancelled, 0);
}

// What a cut-off update left goes when the game starts, long before any
// next update: half-unpacked releases, link steps, the lock.
TEST_F(UpdateRoad, TheGamesStartClearsWhatACutOffUpdateLeft) {
  xs::Display x;
  ASSERT_TRUE(x.ok()) << "needs an X display (xvfb-run -a)";
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + m_home / "config", "ALSOFT_DRIVERS=null"};
  const fs::path lib = Prefix() + "/lib", versions = lib / "zorvexc-versions";
  // A first update killed while unpacking; then, after an update that went
  // through, one killed while unpacking and one just before its switch.
  for (bool updated : {false, true}) {
    if (updated) {
      ASSERT_EQ(RunUpdater("small").exitCode, 0);
    }
    fs::create_directories(versions / ".staging-Xy12Ab/sound");
    hoptest::WriteFile(versions / ".staging-Xy12Ab/ZorvexC", "half a program");
    hoptest::WriteFile(versions / ".lock", "");
    if (updated) fs::create_symlink("zorvexc-versions/" + kNext, lib / ".zorvexc.new-Qw34Er");

    xs::Program game;
    ASSERT_TRUE(game.Start(Prefix() + "/bin/zorvexc", m_home.path().string(), env));
    bool cleared = false;
    for (int i = 0; i < 300 && !cleared; ++i, xs::Pause(50))
      cleared = !fs::exists(versions / ".staging-Xy12Ab") && !fs::exists(versions / ".lock") &&
                !fs::exists(fs::symlink_status(lib / ".zorvexc.new-Qw34Er"));
    kill(game.pid, SIGTERM);
    game.Wait(10000);
    EXPECT_TRUE(cleared) << (updated ? "after an update" : "after a first update");
    EXPECT_EQ(fs::exists(versions), updated);
    EXPECT_EQ(CommandVersion(), updated ? kNext : kNow);
  }
}

// The maker's tool: a build's bin/ is released as it is, and a version that
// is not newer than the one published is refused unless forced.
TEST_F(UpdateRoad, TheReleaseToolRefusesToGoBack) {
  const fs::path out = m_home / "out";
  const std::string bin = std::string(ZC_BUILD_DIR) + "/bin";
  const auto release = [&](const std::string& version, bool force) {
    std::vector<std::string> argv = {"bash",         std::string(ZC_SOURCE_DIR) + "/tools/release.sh",
                                     "--version",    version,
                                     "--secret-key", hoptest::TestSecretKey(),
                                     "--out",        out.string(),
                                     "--from",       bin};
    if (force) argv.push_back("--force");
    return hoptest::Run(argv, {}, m_home / "release.log", m_home / "release.log").exitCode;
  };
  ASSERT_EQ(release(kNow, false), 0) << ReadFile(m_home / "release.log");
  EXPECT_EQ(ReadFile(out / "zorvexc/Refitter.exe"), ReadFile(std::string(ZC_BUILD_DIR) + "/updater/Refitter.exe"));
  // Published over a newer one, then the same again: refused, and what is
  // published stays as it was.
  std::string text = ReadFile(out / "zorvexc/release.txt");
  text.replace(text.find("version " + kNow), 8 + kNow.size(), "version " + kNext);
  hoptest::WriteFile(out / "zorvexc/release.txt", text);
  EXPECT_EQ(release(kNow, false), 1);
  EXPECT_NE(ReadFile(m_home / "release.log").find("is not newer"), std::string::npos)
      << ReadFile(m_home / "release.log");
  EXPECT_EQ(ReadFile(out / "zorvexc/release.txt"), text);
  EXPECT_EQ(release(kNow, true), 0) << ReadFile(m_home / "release.log");
  EXPECT_EQ(release(kNow, false), 1);
}

// A key with a password: asked for once, however many files are signed.
TEST_F(UpdateRoad, TheReleaseToolAsksForTheKeysPasswordOnce) {
  const fs::path key = m_home / "key";
  fs::create_directories(key);
  const std::string generate = "printf 'pw\\npw\\n' | " + std::string(ZC_MINISIGN) + " -G -p '" +
                               (key / "k.pub").string() + "' -s '" + (key / "k.sec").string() + "'";
  ASSERT_EQ(hoptest::Run({"bash", "-c", generate}).exitCode, 0);
  // One line of input: a second question would find none and fail.
  const std::string command = "printf 'pw\\n' | bash '" + std::string(ZC_SOURCE_DIR) + "/tools/release.sh' --version " +
                              kNow + " --secret-key '" + (key / "k.sec").string() + "' --public-key '" +
                              (key / "k.pub").string() + "' --out '" + m_home / "out" + "' --from '" +
                              std::string(ZC_BUILD_DIR) + "/bin'";
  const hoptest::RunResult r =
      hoptest::Run({"bash", "-c", command}, {}, m_home / "release.log", m_home / "release.log");
  EXPECT_TRUE(r.finished && r.exitCode == 0) << ReadFile(m_home / "release.log");
  for (const char* f : {"release.txt", "Refitter.exe"})
    EXPECT_TRUE(fs::exists(fs::path(m_home / "out/zorvexc") / (std::string(f) + ".minisig"))) << f;
}

// The Cancel of the updater's window, by Escape or by Space on the button
// (which has the focus from the start), stops a download under way: the
// installed version stays, nothing of the update is left, the player is told
// and the game comes back.
TEST_F(UpdateRoad, TheWindowsCancelStopsADownloadUnderWay) {
  xs::Display x;
  ASSERT_TRUE(x.ok()) << "needs an X display (xvfb-run -a)";
  const std::string saved = Prefix() + "/lib/zorvexc/Refitter.exe";
  fs::copy_file(ZC_REFITTER_TEST_PROGRAM, saved, fs::copy_options::overwrite_existing);
  const std::string game = fs::canonical(Prefix() + "/lib/zorvexc/ZorvexC").string();
  for (const KeySym key : {XK_Escape, XK_space}) {
    SCOPED_TRACE(key == XK_Escape ? "Escape" : "Space");
    fs::remove(Messages());
    s_stalled = false;
    s_stallEnds = false;
    std::vector<std::string> argv = {saved};
    argv.insert(argv.end(), kGameArgs.begin(), kGameArgs.end());
    const pid_t pid = hoptest::Spawn(argv,
                                     {{"ZORVEX_DOWNLOAD_BASE", Base("stall")},
                                      {"ZC_HOPPER_MESSAGE_LOG", Messages()},
                                      {"XDG_CONFIG_HOME", m_home / "config"},
                                      {"ALSOFT_DRIVERS", "null"}},
                                     "/dev/null", m_home / "updater.err");
    ASSERT_GT(pid, 0);
    const Window w = x.FindWindow(pid, 15000);
    for (int i = 0; i < 300 && !s_stalled; ++i) xs::Pause(50);
    const bool stalled = s_stalled;
    if (w) {
      x.Focus(w);
      xs::Pause(300);
      x.Tap(key);
    }
    const hoptest::RunResult r = hoptest::Await(pid, std::chrono::seconds(20));
    s_stallEnds = true;
    ASSERT_NE(w, 0u) << "the updater opened no window";
    ASSERT_TRUE(stalled) << "the download never started: " << ReadFile(m_home / "updater.err");
    EXPECT_TRUE(r.finished) << "the window's Cancel did not end the update";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(ReadFile(Messages()).find("was cancelled"), std::string::npos) << ReadFile(Messages());
    EXPECT_EQ(CommandVersion(), kNow);
    std::error_code ec;  // (no folder at all is fine too)
    for (const auto& e : fs::directory_iterator(Prefix() + "/lib/zorvexc-versions", ec))
      EXPECT_EQ(e.path().filename().string(), ".lock") << "left behind";
    // The game it brought back.
    pid_t back = -1;
    for (int i = 0; i < 150 && back < 0; ++i, xs::Pause(100)) back = FindProcess(game);
    EXPECT_GT(back, 0) << "the game did not come back";
    for (int i = 0; i < 100 && back > 0 && kill(back, 0) == 0; ++i) {
      if (i % 20 == 0) kill(back, SIGTERM);
      xs::Pause(100);
    }
  }
}

}  // namespace
