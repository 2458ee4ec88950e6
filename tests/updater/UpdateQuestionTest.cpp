// "Update" in the game's menu asks first: the signed release description is
// fetched from a real server on 127.0.0.1 and checked with the key the game
// trusts, and only a yes to the question starts the launcher. The menu
// also looks for a new version by itself, once a day, in the background.
#include <gtest/gtest.h>

#include <ctime>
#include <future>

// The HTTP server header first.
#include "../launcher/LauncherTestUtil.h"
#include "fetch/UpdateReasons.h"
#include "game/SceenGame.h"
#include "menu/SceenMenu.h"
#include "platform/Clock.h"
#include "platform/Message.h"
#include "platform/Speech.h"
#include "platform/Translate.h"
#include "platform/Version.h"
#include "shell/ZorvexCDlg.h"
#include "sound/SoundSystem.h"
#include "tests/shell/ProfileFixture.h"
#include "updater/ReleaseInfo.h"

namespace {

namespace fs = std::filesystem;
using hoptest::ReadFile;

// The version after the one this test is built as.
std::string NextVersion() {
  ReleaseVersion v = *ParseVersion(plat::ProgramVersion());
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2] + 1);
}

// 18.9 MB as the game counts megabytes.
constexpr std::uint64_t kArchiveBytes = 19818086;

std::string Description(const std::string& version) {
  return "zorvexc-release 1\nversion " + version + "\narchive zorvexc-" + version + ".tar.gz\nsize " +
         std::to_string(kArchiveBytes) + "\nblake2b " + std::string(128, 'a') +
         "\nnotes-en Faster updates.\nnotes-ja 更新が速くなりました。\n";
}

class UpdateQuestion : public ProfileDir {
 protected:
  static void SetUpTestSuite() {
    s_dir = new hoptest::TempDir();
    const fs::path d = s_dir->path();
    // A folder of the download area for each answer the server can give.
    const auto publish = [&](const std::string& name, const std::string& text, const std::string& key) {
      const fs::path folder = d / name / "zorvexc";
      fs::create_directories(folder);
      hoptest::WriteFile(folder / "release.txt", text);
      hoptest::WriteFile(folder / "release.txt.minisig", hoptest::Sign(key, folder / "release.txt"));
    };
    publish("newer", Description(NextVersion()), hoptest::TestSecretKey());
    publish("same", Description(plat::ProgramVersion()), hoptest::TestSecretKey());
    hoptest::MakeKeyPair(*s_dir, "stranger");
    publish("stranger", Description(NextVersion()), (d / "stranger.sec").string());
    fs::create_directories(d / "empty/zorvexc");
    s_server = new hoptest::LocalServer();
    s_server->server().set_mount_point("/download", d.string());
    // Headers, then silence past the stall limit the test sets.
    s_server->server().Get("/download/stall/zorvexc/release.txt", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        sink.done();
        return true;
      });
    });
    // Headers, then silence until the test lets go (the stall limit is the
    // built-in half a minute).
    s_server->server().Get("/download/hang/zorvexc/release.txt", [](const httplib::Request&, httplib::Response& res) {
      ++s_hanging;
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 600 && !s_letGo; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sink.done();
        return true;
      });
    });
    s_server->server().set_logger([](const httplib::Request&, const httplib::Response&) {
      std::lock_guard<std::mutex> lock(s_requestsLock);
      ++s_requests;
    });
    s_server->Start();
  }
  static void TearDownTestSuite() {
    delete s_server;
    delete s_dir;
  }

  void SetUp() override {
    ProfileDir::SetUp();
    snd::UseLoopbackDevice();
    m_base = testfiles::MakeTempDir("base");
    testfiles::WriteMenuSounds(m_base);
    // A stand-in launcher that leaves a file when it is started.
    hoptest::WriteFile(m_base / "HopperHttp", "#!/bin/sh\n: > '" + (m_base / "launched").string() + "'\n", 0755);
    m_oldCwd = fs::current_path();
    fs::current_path(m_base);
    m_previousQuestion = plat::SetQuestionHandler([this](const std::string& text, const std::string&) {
      m_questions.push_back(text);
      return m_answer;
    });
  }
  void TearDown() override {
    plat::SetQuestionHandler(std::move(m_previousQuestion));
    m_dlg.reset();
    fs::current_path(m_oldCwd);
    fs::remove_all(m_base);
    unsetenv("ZORVEX_DOWNLOAD_BASE");
    unsetenv("ZORVEX_DOWNLOAD_STALL_SECONDS");
    plat::UnloadTranslations();
    ProfileDir::TearDown();
  }

  // A game that trusts key, started afresh, with "Update" chosen in its
  // menu and the download area's folder served.
  void ChooseUpdate(const std::string& folder, const std::string& key = hoptest::TestPublicKey()) {
    m_quits = 0;
    m_questions.clear();
    m_messages.messages.clear();
    fs::remove(m_base / "launched");
    StartGame(folder, key);
    for (UINT vk : {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_SPACE}) {
      m_dlg->OnKey(true, vk);
      m_dlg->OnKey(false, vk);
    }
    m_dlg->OnTimer(1);
  }
  // A game that trusts key, started afresh on its menu, with the download
  // area's folder served.
  void StartGame(const std::string& folder, const std::string& key = hoptest::TestPublicKey()) {
    m_dlg = std::make_unique<CZorvexCDlg>(&m_wnd);
    m_dlg->m_fnPostQuit = [this] { ++m_quits; };
    m_dlg->m_strUpdateKey = key;
    setenv("ZORVEX_DOWNLOAD_BASE", s_server->Url("/download/" + folder + "/").c_str(), 1);
    m_dlg->OnInitDialog();
  }
  // Heartbeats, a tenth of a second of the game's time each, until done()
  // or for count of them; the background check runs in real time beside.
  template <typename Done>
  bool BeatUntil(Done done, int count = 500) {
    for (int i = 0; i < count && !done(); ++i) {
      m_clock.clock.Advance(100);
      m_dlg->OnTimer(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  void Beats(int count) {
    BeatUntil([] { return false; }, count);
  }
  // Whether the stand-in launcher ran; it runs detached, so it is given a
  // moment to leave its mark (a short one where none is expected: m_quits
  // already tells that the game did not hand over).
  bool Launched(bool expected = true) {
    for (int i = 0; i < (expected ? 200 : 8) && !fs::exists(m_base / "launched"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return fs::exists(m_base / "launched");
  }
  static int Requests() {
    std::lock_guard<std::mutex> lock(s_requestsLock);
    return s_requests;
  }

  static hoptest::TempDir* s_dir;
  static hoptest::LocalServer* s_server;
  static std::mutex s_requestsLock;
  static int s_requests;
  static std::atomic<int> s_hanging;
  static std::atomic<bool> s_letGo;

  plat::ScopedVirtualClock m_clock;
  plat::OffscreenWnd m_wnd{732, 570};
  fs::path m_base, m_oldCwd;
  std::unique_ptr<CZorvexCDlg> m_dlg;
  int m_quits = 0;
  bool m_answer = false;
  std::vector<std::string> m_questions;
  plat::QuestionHandler m_previousQuestion;
  plat::MessageCapture m_messages;
};

hoptest::TempDir* UpdateQuestion::s_dir = nullptr;
hoptest::LocalServer* UpdateQuestion::s_server = nullptr;
std::mutex UpdateQuestion::s_requestsLock;
int UpdateQuestion::s_requests = 0;
std::atomic<int> UpdateQuestion::s_hanging{0};
std::atomic<bool> UpdateQuestion::s_letGo{false};

long TimesHeard(const speech::SpeechCapture& said, const std::string& text) {
  const std::vector<std::string> texts = said.Texts();
  return std::count(texts.begin(), texts.end(), text);
}

bool Heard(const speech::SpeechCapture& said, const std::string& text) { return TimesHeard(said, text) > 0; }

TEST_F(UpdateQuestion, TheGameClosesForTheLauncherOnlyOnYesToANewerSignedRelease) {
  const std::string newer = "Version " + NextVersion() +
                            " is available, 18.9 MB.\nWhat is new: Faster updates.\nInstall now? The game closes "
                            "while the update is installed.";
  struct Case {
    const char* name;
    const char* folder;
    bool answer;
    std::string question;  // "" when none is asked
    std::string message;   // "" when none is shown
  };
  const std::string goesOn = "\nThe game goes on.";
  const Case cases[] = {
      {"newer, no", "newer", false, newer, ""},
      {"newer, yes", "newer", true, newer, ""},
      {"same version", "same", true, "", "This version (" + std::string(plat::ProgramVersion()) + ") is the newest."},
      {"signed by another key", "stranger", true, "", kReasonNotSigned + goesOn},
      {"not on the server", "empty", true, "", kReasonNotOffered + goesOn},
      {"server stalls", "stall", true, "", kReasonStalled + goesOn},
  };
  setenv("ZORVEX_DOWNLOAD_STALL_SECONDS", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_answer = c.answer;
    const speech::SpeechCapture said;
    ChooseUpdate(c.folder);
    const bool asked = !c.question.empty();
    ASSERT_EQ(m_questions.size(), asked ? 1u : 0u);
    if (asked) {
      EXPECT_EQ(m_questions[0], c.question);
    }
    ASSERT_EQ(m_messages.messages.size(), c.message.empty() ? 0u : 1u);
    if (!c.message.empty()) {
      EXPECT_EQ(m_messages.messages[0].text, c.message);
    }
    const bool leaves = asked && c.answer;
    EXPECT_EQ(m_quits, leaves ? 1 : 0);
    EXPECT_EQ(Launched(leaves), leaves);
    // The player hears that the game is looking, and that a no kept it.
    EXPECT_TRUE(Heard(said, "Looking for the update…"));
    EXPECT_EQ(Heard(said, "Not installed. Back to the menu."), asked && !c.answer);
    // Still in the game, on the menu, which answers keys again.
    EXPECT_EQ(m_dlg->m_nScene, SCENE_MENU);
    ASSERT_NE(m_dlg->m_pMenu, nullptr);
    m_dlg->OnKey(true, VK_UP);
    m_dlg->OnKey(false, VK_UP);
    EXPECT_EQ(m_dlg->m_pMenu->m_nCursor, 4);
  }
}

TEST_F(UpdateQuestion, AskedInThePlayersLanguageWithTheReleasesNotesInIt) {
  ASSERT_TRUE(plat::LoadTranslationsFor("ja", std::string(ZC_TEST_BASE_DIR) + "/locale"));
  ChooseUpdate("newer");
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_NE(m_questions[0].find(NextVersion()), std::string::npos) << m_questions[0];
  EXPECT_NE(m_questions[0].find("18.9 MB"), std::string::npos) << m_questions[0];
  EXPECT_NE(m_questions[0].find("更新が速くなりました。"), std::string::npos) << m_questions[0];
  EXPECT_EQ(m_questions[0].find("Faster"), std::string::npos) << m_questions[0];
  EXPECT_EQ(m_questions[0].find("Install now"), std::string::npos) << "untranslated: " << m_questions[0];
}

TEST_F(UpdateQuestion, AGameWithoutTheMakersKeyHandsOverAtOnceAsBefore) {
  const int before = Requests();
  ChooseUpdate("newer", "");
  EXPECT_TRUE(m_questions.empty());
  EXPECT_TRUE(m_messages.messages.empty());
  EXPECT_EQ(m_quits, 1);
  EXPECT_TRUE(Launched());
  EXPECT_EQ(Requests(), before) << "nothing is fetched without a key";
}

using DailyNotice = UpdateQuestion;

constexpr const char* kNotice = "A new version is available";

// Days since 1970-01-01 in UTC, as the profile keeps the day of the last look.
std::string Today() { return std::to_string(std::time(nullptr) / 86400); }

TEST_F(DailyNotice, OnlyANewerSignedReleaseIsToldOnceAndEveryOutcomeCountsAsTheDaysLook) {
  struct Case {
    const char* folder;
    bool told;
  };
  for (const Case& c : {Case{"newer", true}, Case{"same", false}, Case{"stranger", false}, Case{"empty", false}}) {
    SCOPED_TRACE(c.folder);
    fs::remove_all(Folder());
    const speech::SpeechCapture said;
    const int before = Requests();
    StartGame(c.folder);
    ASSERT_TRUE(BeatUntil([&] { return !m_dlg->m_reg.m_strUpdateCheckDay.empty(); })) << "the check never ended";
    // Long past the title voice, and more heartbeats: said once at most.
    Beats(30);
    EXPECT_EQ(TimesHeard(said, kNotice), c.told ? 1 : 0);
    ASSERT_NE(m_dlg->m_pMenu, nullptr);
    EXPECT_EQ(m_dlg->m_pMenu->m_strNotice, c.told ? kNotice : "");
    m_dlg.reset();
    EXPECT_EQ(plat::GetProfileString("", "update_check_day", ""), Today());
    // Both files of the description, or the one the server did not have
    // (the server counts a request just after its answer has gone).
    const int expected = std::string(c.folder) == "empty" ? 1 : 2;
    for (int i = 0; i < 200 && Requests() - before < expected; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Requests() - before, expected);
  }
  // Started again the same day: nothing is fetched, nothing said.
  const int before = Requests();
  const speech::SpeechCapture said;
  StartGame("newer");
  Beats(30);
  EXPECT_FALSE(Heard(said, kNotice));
  m_dlg.reset();
  EXPECT_EQ(Requests(), before);
}

TEST_F(DailyNotice, APlayerInAGameHearsItBackOnTheMenuAndInTheirLanguage) {
  ASSERT_TRUE(plat::LoadTranslationsFor("ja", std::string(ZC_TEST_BASE_DIR) + "/locale"));
  const std::string notice = plat::Tr(kNotice);
  ASSERT_NE(notice, kNotice) << "no translation";
  const speech::SpeechCapture said;
  StartGame("newer");
  // Straight into the tutorial, before any heartbeat could tell it.
  m_dlg->OnKey(true, VK_SPACE);
  m_dlg->OnKey(false, VK_SPACE);
  m_dlg->OnTimer(1);
  ASSERT_EQ(m_dlg->m_nScene, SCENE_GAME);
  ASSERT_TRUE(BeatUntil([&] { return !m_dlg->m_reg.m_strUpdateCheckDay.empty(); })) << "the check never ended";
  Beats(20);
  EXPECT_FALSE(Heard(said, notice)) << "said during the game";
  m_dlg->m_pGame->m_nResult = GAME_END_MENU;
  m_dlg->OnTimer(1);
  ASSERT_EQ(m_dlg->m_nScene, SCENE_MENU);
  Beats(30);
  EXPECT_EQ(TimesHeard(said, notice), 1);
  EXPECT_EQ(m_dlg->m_pMenu->m_strNotice, notice);
}

TEST_F(DailyNotice, TheMenuGoesOnBesideAStalledServerAndClosingDoesNotWaitForIt) {
  s_hanging = 0;
  s_letGo = false;
  StartGame("hang");
  ASSERT_TRUE(BeatUntil([] { return s_hanging > 0; })) << "the check never asked";
  // The menu answers keys while the server says nothing.
  m_dlg->OnKey(true, VK_DOWN);
  m_dlg->OnKey(false, VK_DOWN);
  Beats(5);
  EXPECT_EQ(m_dlg->m_pMenu->m_nCursor, 1);
  // Closed long before the half-minute stall limit could end the fetch.
  auto closed = std::async(std::launch::async, [this] { m_dlg.reset(); });
  const bool prompt = closed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  s_letGo = true;
  closed.wait();
  EXPECT_TRUE(prompt) << "closing waited for the stalled download";
  // A look cut short says nothing of the server: the next start looks again.
  EXPECT_EQ(plat::GetProfileString("", "update_check_day", ""), "");
}

}  // namespace
