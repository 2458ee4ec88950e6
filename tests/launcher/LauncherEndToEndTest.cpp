// The launcher as a player meets it: started with the game's arguments, it
// fetches the updater from a local server, proves it is the maker's, and
// starts it with exactly those arguments; anything else starts nothing, says
// why once (or not at all with "/NOMES=YES"), keeps the updater it had and
// starts the game again.
#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <algorithm>
#include <atomic>

#include "LauncherTestUtil.h"
#include "launcher/Hopper.h"

namespace {

using hoptest::IsExecutable;
using hoptest::ReadFile;

const std::vector<std::string> kGameArgs = {"/FILE=zorvexc", "/SERVER_PATH=zorvexc", "/APPTITLE=zorvexc"};
// The message of a failure with reason, as the test build logs it (no
// catalog is beside the copy, so the texts are the programs' own).
std::string FailedLine(const char* reason) { return std::string("HopperHttp\t接続に失敗しました。\n") + reason + "\n"; }

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // /proc/self/exe resolves links, so the launcher gets a folder of its own
    // by being copied there.
    m_launcher = m_dir / "HopperHttp";
    std::filesystem::copy_file(ZC_HOPPER_TEST_PROGRAM, m_launcher);
    // The game the launcher starts again after a failure.
    std::filesystem::copy_file(ZC_FAKE_GAME, m_dir / "ZorvexC");
    m_updater = m_work / "Refitter.exe";
    m_program = hoptest::FakeUpdater();
    hoptest::WriteFile(m_updater, m_program);
    m_signature = hoptest::Sign(hoptest::TestSecretKey(), m_updater);
    m_served = m_program;
    m_servedSignature = m_signature;

    auto& s = m_server.server();
    s.Get("/download/zorvexc/Refitter.exe", [this](const httplib::Request&, httplib::Response& res) {
      ++m_requests;
      if (m_updater404) {
        res.status = 404;
        return;
      }
      res.set_content(m_served, "application/octet-stream");
    });
    // A product folder with a blank in its name.
    s.Get("/download/zorvex c/Refitter.exe", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(m_served, "application/octet-stream");
    });
    s.Get("/download/zorvex c/Refitter.exe.minisig", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(m_servedSignature, "text/plain");
    });
    s.Get("/download/zorvexc/Refitter.exe.minisig", [this](const httplib::Request&, httplib::Response& res) {
      if (m_servedSignature.empty()) {
        res.status = 404;
        return;
      }
      res.set_content(m_servedSignature, "text/plain");
    });
    // Drips the updater's bytes for as long as the test lasts, never quiet
    // for long: a download that only a size or time limit can end.
    s.Get("/download/slow/Refitter.exe", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 600 && !m_done; ++i) {
          sink.write(m_program.data(), std::min<size_t>(4096, m_program.size()));
          m_dripped += 4096;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        sink.done();
        return true;
      });
    });
    // A body without end and without a size: only our cap can stop it.
    s.Get("/download/endless/Refitter.exe", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        const std::string block(64 * 1024, 'x');
        for (int i = 0; i < 16 * 1024 && !m_done; ++i)  // 1 GiB at most
          if (!sink.write(block.data(), block.size())) return false;
        sink.done();
        return true;
      });
    });
    // A few bytes, then silence for as long as the test lasts.
    s.Get("/download/stall/Refitter.exe", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        sink.write(m_program.data(), 1000);
        for (int i = 0; i < 1200 && !m_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sink.done();
        return true;
      });
    });
    // A body over two megabytes, announced as such.
    s.Get("/download/big/Refitter.exe", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(2 * 1024 * 1024 + 1, 'x'), "application/octet-stream");
    });
    m_server.Start();
    m_base = m_server.Url("/download/");
  }
  void TearDown() override { m_done = true; }

  // Starts the launcher in its folder's copy.
  pid_t Start(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env.emplace("ZORVEX_DOWNLOAD_BASE", m_base);
    env.emplace("ZC_HOPPER_MESSAGE_LOG", Messages());
    env.emplace("ZC_FAKE_GAME_LOG", GameLog());
    // In a sanitizer build the toolkit's own leaks would fail every run.
    if (!std::getenv("LSAN_OPTIONS"))
      env.emplace("LSAN_OPTIONS", std::string("suppressions=") + ZC_HOPPER_LSAN_SUPPRESSIONS);
    std::vector<std::string> argv = {m_launcher};
    argv.insert(argv.end(), args.begin(), args.end());
    return hoptest::Spawn(argv, env, "/dev/null", m_dir / "stderr.txt");
  }
  // Runs it and waits for it to end.
  hoptest::RunResult Launch(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    return hoptest::Await(Start(args, std::move(env)));
  }

  // Everything in the launcher's folder but the launcher, its messages and
  // its stderr.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path())) {
      const std::string n = e.path().filename().string();
      if (n != "HopperHttp" && n != "ZorvexC" && n != "messages.txt" && n != "stderr.txt") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Messages() const { return m_dir / "messages.txt"; }
  // Where the stand-in game notes each start (outside the launcher's folder).
  std::string GameLog() const { return m_work / "game-started.txt"; }
  std::string Saved() const { return m_dir / "Refitter.exe"; }
  std::string ArgsFile() const { return m_dir / "updater-args.txt"; }

  // What the updater wrote, once it has run (it may still be starting when
  // the launcher ends).
  std::vector<std::string> UpdaterArgs() {
    for (int i = 0; i < 500 && !std::filesystem::exists(ArgsFile()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(ArgsFile()));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  void ExpectUpdaterRanWith(const std::vector<std::string>& args) {
    std::vector<std::string> expected = {Saved()};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(UpdaterArgs(), expected);
    EXPECT_EQ(hoptest::Mode(Saved()), 0755u);
    EXPECT_TRUE(ReadFile(Saved()) == m_program);
  }

  void ExpectNothingStarted(const std::string& what) {
    EXPECT_FALSE(IsExecutable(Saved())) << what;
    EXPECT_FALSE(std::filesystem::exists(ArgsFile())) << what;
  }

  // The game was started again, once, from the launcher's folder (it may
  // still be starting when the launcher ends).
  void ExpectGameBack(const std::string& what) {
    for (int i = 0; i < 500 && ReadFile(GameLog()).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadFile(GameLog()), m_dir.path().string() + "\n") << what;
    std::filesystem::remove(GameLog());
  }

  hoptest::TempDir m_dir;   // the launcher's folder
  hoptest::TempDir m_work;  // where the test makes and signs its updater
  hoptest::LocalServer m_server;
  std::string m_launcher, m_updater, m_program, m_signature, m_base;
  std::string m_served, m_servedSignature;
  bool m_updater404 = false;
  std::atomic<int> m_requests{0};
  std::atomic<bool> m_done{false};
  std::atomic<size_t> m_dripped{0};
};

TEST_F(LauncherTest, StartsTheSignedUpdaterWithTheLaunchersArguments) {
  const std::vector<std::vector<std::string>> argSets = {
      kGameArgs,
      // Blanks inside arguments travel as they are; nothing is re-split.
      {"/FILE=zorvexc", "/SERVER_PATH=zorvexc", "/APPTITLE=Zorvex C  two", "/NOMES=YES"},
      // A server folder with a blank: the value runs up to the next " /".
      {"/FILE=zorvexc", "/SERVER_PATH=zorvex c", "/APPTITLE=zorvexc"},
  };
  for (const auto& args : argSets) {
    std::filesystem::remove(ArgsFile());
    const hoptest::RunResult r = Launch(args);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << ReadFile(m_dir / "stderr.txt");
    ExpectUpdaterRanWith(args);
    EXPECT_EQ(ReadFile(Messages()), "");
  }
}

// Every way the fetch can fail: nothing starts, the message says why, the
// proven updater of an earlier update stays as it was (what arrived is kept
// only as "Refitter.exe.part", never executable, and the next run removes
// it), and the game comes back, "/NOMES=YES" or not.
TEST_F(LauncherTest, AFailedFetchSaysWhyKeepsTheUpdaterAndBringsTheGameBack) {
  hoptest::TempDir keys;
  hoptest::MakeKeyPair(keys, "stranger");
  const std::string strangersSignature = hoptest::Sign(keys / "stranger.sec", m_updater);
  const std::string tampered = m_program + "echo gotcha\n";
  const std::string refusedBase = "http://127.0.0.1:" + std::to_string(hoptest::ClosedPort()) + "/download/";
  const std::string base = m_base;
  // The updater an earlier update proved and left.
  const std::string earlier = m_program + "\nEARLIER\n";
  const std::vector<std::string> nomes = {"/FILE=zorvexc", "/SERVER_PATH=zorvexc", "/NOMES=YES"};

  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    bool updater404;
    std::string base;
    std::vector<std::string> args;
    const char* reason;  // nullptr: no message
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {"signed with another key", m_program, strangersSignature, false, base, kGameArgs, kReasonNotSigned, {}},
      {"tampered file", tampered, m_signature, false, base, kGameArgs, kReasonNotSigned, {}},
      {"missing signature", m_program, "", false, base, kGameArgs, kReasonNotSigned, {}},
      {"truncated signature",
       m_program,
       m_signature.substr(0, m_signature.size() / 2),
       false,
       base,
       kGameArgs,
       kReasonNotSigned,
       {}},
      {"updater 404", m_program, m_signature, true, base, kGameArgs, kReasonNotOffered, {}},
      {"connection refused", m_program, m_signature, false, refusedBase, kGameArgs, kReasonNoConnection, {}},
      // The built-in cap stops a body that never ends.
      {"endless body", m_program, m_signature, false, base, {"/SERVER_PATH=endless"}, kReasonTooLarge, {}},
      {"stalled",
       m_program,
       m_signature,
       false,
       base,
       {"/SERVER_PATH=stall"},
       kReasonStalled,
       {{"ZORVEX_DOWNLOAD_STALL_SECONDS", "2"}}},
      {"NOMES=YES", m_program, m_signature, true, base, nomes, nullptr, {}},
      {"NOMES=yes",
       m_program,
       m_signature,
       true,
       base,
       {"/FILE=zorvexc", "/SERVER_PATH=zorvexc", "/NOMES=yes"},
       kReasonNotOffered,
       {}},
      {"tampered, NOMES=YES",
       tampered,
       m_signature,
       false,
       base,
       {"/SERVER_PATH=zorvexc", "/NOMES=YES", "/APPTITLE=zorvexc"},
       nullptr,
       {}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Messages());
    hoptest::WriteFile(Saved(), earlier, 0755);
    m_served = c.served;
    m_servedSignature = c.signature;
    m_updater404 = c.updater404;
    m_base = c.base;
    const hoptest::RunResult r = hoptest::Await(Start(c.args, c.env), std::chrono::seconds(60));
    ASSERT_TRUE(r.finished) << c.name;
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(ReadFile(Messages()), c.reason ? FailedLine(c.reason) : "") << c.name;
    EXPECT_FALSE(std::filesystem::exists(ArgsFile())) << c.name;
    EXPECT_TRUE(ReadFile(Saved()) == earlier) << c.name << ": the proven updater was replaced";
    EXPECT_EQ(hoptest::Mode(Saved()), 0755u) << c.name;
    EXPECT_FALSE(IsExecutable(m_dir / "Refitter.exe.part")) << c.name;
    // Cut at the cap, not after a gigabyte.
    if (std::string(c.name) == "endless body") {
      std::error_code ec;
      EXPECT_LE(std::filesystem::file_size(m_dir / "Refitter.exe.part", ec), kUpdaterMaxMb * 1024 * 1024);
    }
    ExpectGameBack(c.name);
  }
  m_base = base;
  m_updater404 = false;
  m_served = m_program;
  m_servedSignature = m_signature;

  // What a failure kept is gone after the next run, which succeeds.
  hoptest::WriteFile(m_dir / "Refitter.exe.part", "what arrived last time");
  const hoptest::RunResult r = Launch(kGameArgs);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0) << ReadFile(m_dir / "stderr.txt");
  ExpectUpdaterRanWith(kGameArgs);
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{"Refitter.exe", "updater-args.txt"}));
  // Started, the updater brings the game back itself.
  EXPECT_FALSE(std::filesystem::exists(GameLog()));
}

// Someone who can write the launcher's folder renames their own program onto
// "Refitter.exe" the moment an executable file of that name appears (the
// execute bits just set); the launcher still starts the bytes it proved.
TEST_F(LauncherTest, StartsTheProvenBytesWhateverIsRenamedOntoItsName) {
  const int in = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_GE(inotify_add_watch(in, m_dir.path().c_str(), IN_ATTRIB | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  std::atomic<int> swaps{0};
  // Written before the race starts, so that a swap is a single rename.
  std::vector<std::string> evilCopies;
  for (int i = 0; i < 20; ++i) {
    evilCopies.push_back(m_work / ("evil" + std::to_string(i)));
    hoptest::WriteFile(evilCopies.back(), hoptest::EvilUpdater(), 0755);
  }
  std::thread swapper([&] {
    alignas(inotify_event) char buf[4096];
    size_t next = 0;
    for (;;) {
      const ssize_t n = read(in, buf, sizeof buf);  // woken by the watch or by the closing note below
      if (n <= 0) return;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        p += sizeof(inotify_event) + ev->len;
        if (!ev->len) continue;
        const std::string name = ev->name;
        if (name == "stop") return;
        // Our own renames come back as events too; each copy is used once.
        if (name == "Refitter.exe" && next < evilCopies.size() && IsExecutable(Saved()) &&
            std::rename(evilCopies[next].c_str(), Saved().c_str()) == 0) {
          ++next;
          ++swaps;
        }
      }
    }
  });
  const hoptest::RunResult r = Launch(kGameArgs);
  const std::vector<std::string> args = UpdaterArgs();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // an evil start would have written by now
  hoptest::WriteFile(m_dir / "stop", "");
  swapper.join();
  std::filesystem::remove(m_dir / "stop");
  close(in);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0) << ReadFile(m_dir / "stderr.txt");
  EXPECT_GT(swaps.load(), 0) << "the race never happened";
  EXPECT_FALSE(std::filesystem::exists(m_dir / "evil-ran.txt")) << "the swapped-in program was started";
  std::vector<std::string> expected = {Saved()};
  expected.insert(expected.end(), kGameArgs.begin(), kGameArgs.end());
  EXPECT_EQ(args, expected);
}

// A launcher killed in the middle of a download leaves nothing in its
// folder, and the part files that older launchers left are cleared away.
TEST_F(LauncherTest, AKilledDownloadLeavesNothingBehind) {
  for (const char* stale : {"Refitter.exe.partAb12Cd", ".Refitter.exe.part-zz9", ".Refitter.exe.new-q1"})
    hoptest::WriteFile(m_dir / stale, std::string(100 * 1024, 'p'));
  const pid_t pid = Start({"/SERVER_PATH=slow"});
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 500 && m_dripped < 64 * 1024; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(m_dripped.load(), 64u * 1024) << "the download never got going";
  kill(pid, SIGKILL);
  hoptest::Await(pid);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// The updater's size cap and the overall time limit are settings: a body
// over the cap, or a server that keeps dripping, ends in a message that
// says so, starts nothing and brings the game back.
TEST_F(LauncherTest, SizeCapAndTimeLimitEndADownload) {
  struct Case {
    const char* name;
    const char* serverPath;
    std::map<std::string, std::string> env;
    const char* reason;
  };
  const Case cases[] = {
      {"over the size cap", "big", {{"ZORVEX_UPDATER_MAX_MB", "2"}}, kReasonTooLarge},
      {"dripping past the time limit", "slow", {{"ZORVEX_DOWNLOAD_TIME_LIMIT", "2"}}, kReasonStalled},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Messages());
    const hoptest::RunResult r =
        hoptest::Await(Start({std::string("/SERVER_PATH=") + c.serverPath}, c.env), std::chrono::seconds(25));
    ASSERT_TRUE(r.finished) << c.name << ": the launcher did not give up";
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(ReadFile(Messages()), FailedLine(c.reason)) << c.name;
    ExpectNothingStarted(c.name);
    ExpectGameBack(c.name);
  }
}

// Two cases where nothing may be fetched at all: a copy built without the
// maker's key, and a package's copy in a folder we could write (as root
// can): each says why, leaves the folder exactly as it was, and brings the
// game back.
TEST_F(LauncherTest, NothingIsFetchedWithoutAKeyOrForAPackagesCopy) {
  const std::string messages = m_work / "messages.txt";
  const std::string noKey = m_dir / "HopperHttp-nokey";
  std::filesystem::copy_file(ZC_HOPPER_NOKEY_PROGRAM, noKey);
  hoptest::WriteFile(m_dir / "Refitter.exe.part", "kept by an earlier failure");
  struct Case {
    const char* name;
    std::string program;
    bool marker;
    std::string message;
  };
  const Case cases[] = {
      {"package marker", m_launcher, true, std::string("HopperHttp\t") + kUpdatedByPackageManager + "\n"},
      {"no key", noKey, false, std::string("HopperHttp\t") + kCannotUpdateItself + "\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(messages);
    if (c.marker) hoptest::WriteFile(m_dir / kPackageMarker, "deb\n");
    std::vector<std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path())) before.push_back(e.path().string());
    std::sort(before.begin(), before.end());
    std::vector<std::string> argv = {c.program};
    argv.insert(argv.end(), kGameArgs.begin(), kGameArgs.end());
    const hoptest::RunResult r = hoptest::Await(hoptest::Spawn(
        argv, {{"ZORVEX_DOWNLOAD_BASE", m_base}, {"ZC_HOPPER_MESSAGE_LOG", messages}, {"ZC_FAKE_GAME_LOG", GameLog()}},
        "/dev/null", m_work / "stderr.txt"));
    ASSERT_TRUE(r.finished) << c.name;
    EXPECT_EQ(r.exitCode, 1) << c.name << ReadFile(m_work / "stderr.txt");
    EXPECT_EQ(ReadFile(messages), c.message) << c.name;
    std::vector<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path())) after.push_back(e.path().string());
    std::sort(after.begin(), after.end());
    if (c.marker) {
      EXPECT_EQ(after, before) << c.name << ": something was written in the package's folder";
    }
    std::filesystem::remove(m_dir / kPackageMarker);
    ExpectGameBack(c.name);
  }
  EXPECT_EQ(m_requests.load(), 0) << "nothing is fetched";
  ExpectNothingStarted("no key, package");
}

// A copy installed for all users sits in a folder the player cannot write:
// "Update" then says that the package manager brings new versions, fetches
// nothing, and "/NOMES=YES" silences that too.
TEST_F(LauncherTest, AFolderWeCannotWriteIsLeftToThePackageManager) {
  // root may write anywhere, so as root the launcher runs as nobody.
  const bool asRoot = ::geteuid() == 0;
  ::chmod(m_dir.path().c_str(), 0555);
  ::chmod(m_work.path().c_str(), 0777);
  const std::string messages = m_work / "messages.txt";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {kGameArgs, std::string("HopperHttp\t") + kUpdatedByPackageManager + "\n"},
      {{"/FILE=zorvexc", "/SERVER_PATH=zorvexc", "/NOMES=YES"}, ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(messages);
    std::vector<std::string> argv;
    if (asRoot) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.push_back(m_launcher);
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const hoptest::RunResult r = hoptest::Await(hoptest::Spawn(argv,
                                                               {{"ZORVEX_DOWNLOAD_BASE", m_base},
                                                                {"ZC_HOPPER_MESSAGE_LOG", messages},
                                                                {"DISPLAY", ""},
                                                                {"WAYLAND_DISPLAY", ""}},
                                                               "/dev/null", m_work / "stderr.txt"));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1) << ReadFile(m_work / "stderr.txt");
    EXPECT_EQ(ReadFile(messages), c.message);
  }
  EXPECT_EQ(m_requests.load(), 0) << "nothing is fetched";
  ExpectNothingStarted("read-only folder");
  ::chmod(m_dir.path().c_str(), 0755);
}

// An install that has been updated once, its launcher in the current
// version's folder: a wrongly signed updater fails there, and the rollback
// to the version kept still works, with the updater that folder had.
TEST_F(LauncherTest, AFailedDownloadLeavesTheRollbackWorking) {
  namespace fs = std::filesystem;
  const fs::path prefix = m_work.path() / "prefix";
  const fs::path versions = prefix / "lib/zorvexc-versions";
  for (const char* v : {"1.0.0", "1.0.1"}) {
    const fs::path folder = versions / v;
    fs::create_directories(folder);
    hoptest::WriteFile((folder / "version").string(), std::string(v) + "\n");
    fs::copy_file(ZC_FAKE_GAME, folder / "ZorvexC");
    fs::copy_file(ZC_REFITTER_TEST_PROGRAM, folder / "Refitter.exe");
  }
  const fs::path current = versions / "1.0.1";
  fs::copy_file(ZC_HOPPER_TEST_PROGRAM, current / "HopperHttp");
  fs::create_directory_symlink("zorvexc-versions/1.0.1", prefix / "lib/zorvexc");
  fs::create_directories(prefix / "bin");
  fs::copy_file(ZC_INSTALLED_COMMAND, prefix / "bin/zorvexc");
  const std::string updater = ReadFile((current / "Refitter.exe").string());

  hoptest::TempDir keys;
  hoptest::MakeKeyPair(keys, "stranger");
  m_servedSignature = hoptest::Sign(keys / "stranger.sec", m_updater);
  std::vector<std::string> argv = {(current / "HopperHttp").string()};
  argv.insert(argv.end(), kGameArgs.begin(), kGameArgs.end());
  const hoptest::RunResult r = hoptest::Await(hoptest::Spawn(
      argv, {{"ZORVEX_DOWNLOAD_BASE", m_base}, {"ZC_HOPPER_MESSAGE_LOG", Messages()}, {"ZC_FAKE_GAME_LOG", GameLog()}},
      "/dev/null", m_work / "stderr.txt"));
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadFile(Messages()), FailedLine(kReasonNotSigned));
  EXPECT_TRUE(ReadFile((current / "Refitter.exe").string()) == updater) << "the kept updater was replaced";
  EXPECT_EQ(hoptest::Mode((current / "Refitter.exe").string()), 0755u);
  for (int i = 0; i < 500 && ReadFile(GameLog()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadFile(GameLog()), fs::canonical(current).string() + "\n") << "the game did not come back";

  const hoptest::RunResult back =
      hoptest::Run({(prefix / "bin/zorvexc").string(), "--rollback"}, {}, "/dev/null", m_work / "rollback.txt");
  ASSERT_TRUE(back.finished);
  EXPECT_EQ(back.exitCode, 0) << ReadFile(m_work / "rollback.txt");
  EXPECT_EQ(fs::canonical(prefix / "lib/zorvexc"), fs::canonical(versions / "1.0.0"));
}

TEST_F(LauncherTest, WorksWithoutAGraphicalSession) {
  const std::map<std::string, std::string> headless = {
      {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"ZC_HOPPER_MESSAGE_LOG", ""}};
  hoptest::RunResult r = Launch(kGameArgs, headless);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0);
  ExpectUpdaterRanWith(kGameArgs);

  // A failure then goes to stderr, where a console user sees it.
  std::filesystem::remove(ArgsFile());
  std::filesystem::remove(Saved());
  m_updater404 = true;
  r = Launch(kGameArgs, headless);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(ReadFile(m_dir / "stderr.txt").find(std::string("接続に失敗しました。\n") + kReasonNotOffered),
            std::string::npos);
  ExpectNothingStarted("headless 404");
}

}  // namespace
