// The launcher as a player meets it: started with the game's arguments, it
// fetches the updater from a local server, proves it is the maker's, and
// starts it with exactly those arguments; anything else starts nothing and
// says so once (or not at all with "/NOMES=YES").
#include <gtest/gtest.h>

#include <atomic>

#include "launcher_test_util.h"

namespace {

using hoptest::IsExecutable;
using hoptest::ReadFile;

// Writes its own path and every argument it got, one a line, beside itself.
const char* kUpdaterScript =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/updater-args.txt\"\n"
    "{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.tmp\"\n"
    "mv \"$out.tmp\" \"$out\"\n";

const std::vector<std::string> kGameArgs = {"/FILE=zorvexc", "/SERVER_PATH=zorvexc", "/APPTITLE=zorvexc"};
const char* kFailedLine = "HopperHttp\t接続に失敗しました。\n";

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // /proc/self/exe resolves links, so the launcher gets a folder of its own
    // by being copied there.
    m_launcher = m_dir / "HopperHttp";
    std::filesystem::copy_file(ZC_HOPPER_TEST_PROGRAM, m_launcher);
    m_updater = m_work / "Refitter.exe";
    hoptest::WriteFile(m_updater, kUpdaterScript);
    m_signature = hoptest::Sign(hoptest::TestSecretKey(), m_updater);
    m_served = kUpdaterScript;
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
    m_server.Start();
    m_base = m_server.Url("/download/");
  }

  // Runs the launcher in its folder's copy and waits for it to end.
  hoptest::RunResult Launch(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env.emplace("ZORVEX_DOWNLOAD_BASE", m_base);
    env.emplace("ZC_HOPPER_MESSAGE_LOG", Messages());
    // In a sanitizer build the toolkit's own leaks would fail every run.
    if (!std::getenv("LSAN_OPTIONS"))
      env.emplace("LSAN_OPTIONS", std::string("suppressions=") + ZC_HOPPER_LSAN_SUPPRESSIONS);
    std::vector<std::string> argv = {m_launcher};
    argv.insert(argv.end(), args.begin(), args.end());
    return hoptest::Run(argv, env, "/dev/null", m_dir / "stderr.txt");
  }

  std::string Messages() const { return m_dir / "messages.txt"; }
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
    EXPECT_EQ(ReadFile(Saved()), kUpdaterScript);
  }

  void ExpectNothingStarted(const std::string& what) {
    EXPECT_FALSE(IsExecutable(Saved())) << what;
    EXPECT_FALSE(std::filesystem::exists(ArgsFile())) << what;
  }

  hoptest::TempDir m_dir;   // the launcher's folder
  hoptest::TempDir m_work;  // where the test makes and signs its updater
  hoptest::LocalServer m_server;
  std::string m_launcher, m_updater, m_signature, m_base;
  std::string m_served, m_servedSignature;
  bool m_updater404 = false;
  std::atomic<int> m_requests{0};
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

TEST_F(LauncherTest, AnUpdaterThatIsNotProvenIsNeverStarted) {
  hoptest::TempDir keys;
  hoptest::MakeKeyPair(keys, "stranger");
  const std::string strangersSignature = hoptest::Sign(keys / "stranger.sec", m_updater);
  const std::string tampered = std::string(kUpdaterScript) + "echo gotcha\n";
  const std::string refusedBase = "http://127.0.0.1:" + std::to_string(hoptest::ClosedPort()) + "/download/";

  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    bool updater404;
    std::string base;
    std::vector<std::string> args;
    bool message;
  };
  const Case cases[] = {
      {"signed with another key", kUpdaterScript, strangersSignature, false, m_base, kGameArgs, true},
      {"tampered file", tampered, m_signature, false, m_base, kGameArgs, true},
      {"missing signature", kUpdaterScript, "", false, m_base, kGameArgs, true},
      {"truncated signature", kUpdaterScript, m_signature.substr(0, m_signature.size() / 2), false, m_base,
       kGameArgs, true},
      {"updater 404", kUpdaterScript, m_signature, true, m_base, kGameArgs, true},
      {"connection refused", kUpdaterScript, m_signature, false, refusedBase, kGameArgs, true},
      {"NOMES=YES", kUpdaterScript, m_signature, true, m_base,
       {"/FILE=zorvexc", "/SERVER_PATH=zorvexc", "/NOMES=YES"}, false},
      {"NOMES=yes", kUpdaterScript, m_signature, true, m_base,
       {"/FILE=zorvexc", "/SERVER_PATH=zorvexc", "/NOMES=yes"}, true},
      {"tampered, NOMES=YES", tampered, m_signature, false, m_base,
       {"/SERVER_PATH=zorvexc", "/NOMES=YES", "/APPTITLE=zorvexc"}, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Messages());
    std::filesystem::remove(Saved());
    m_served = c.served;
    m_servedSignature = c.signature;
    m_updater404 = c.updater404;
    m_base = c.base;
    const hoptest::RunResult r = Launch(c.args);
    ASSERT_TRUE(r.finished) << c.name;
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(ReadFile(Messages()), c.message ? kFailedLine : "") << c.name;
    ExpectNothingStarted(c.name);
  }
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
  EXPECT_NE(ReadFile(m_dir / "stderr.txt").find("接続に失敗しました。"), std::string::npos);
  ExpectNothingStarted("headless 404");
}

}  // namespace
