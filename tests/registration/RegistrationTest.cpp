// A whole score registration through the main window's logic: the game ends
// with a score, the real registration dialog opens with the remembered name
// and area, the player sends, the score goes over the wire to a local score
// server, its answer is shown, the menu comes back and the new name and area
// are remembered.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <wx/thread.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "game/SceenGame.h"
#include "menu/SceenMenu.h"
#include "platform/Clock.h"
#include "platform/Gdi.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "score/DlgSendNet.h"
#include "score/SendingCue.h"
#include "shell/ZorvexCDlg.h"
#include "sound/SoundSystem.h"
#include "tests/http/TestServers.h"
#include "tests/score/DialogDriver.h"
#include "tests/shell/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using dlgtest::AriaBox;
using dlgtest::NameBox;
using dlgtest::Press;

constexpr char kAnswerPage[] =
    "<html><body>\r\n"
    "<!-- DATA_START -->\r\n"
    "  Your score is number 3 today  \r\n"
    "<!-- DATA_END -->\r\n"
    "</body></html>\r\n";

class Registration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(plat::InitGui()); }

  void SetUp() override {
    m_server.svr.Get("/game/zorvex/GameSet.asp", [this](const httplib::Request& q, httplib::Response& r) {
      if (m_answer) {
        m_answer(q, r);
      } else {
        r.set_content(kAnswerPage, "text/html");
      }
    });
    m_server.Start();
    if (const char* old = std::getenv("ZORVEX_SCORE_SERVER")) m_oldServer = old;
    setenv("ZORVEX_SCORE_SERVER", m_server.Base().c_str(), 1);

    m_config = testfiles::MakeTempDir("reg-config");
    setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
    plat::SetAppName("ZorvexC");
    plat::SetRegistryKey("wexco");
    snd::UseLoopbackDevice();
    m_base = testfiles::MakeTempDir("reg-base");
    testfiles::WriteMenuSounds(m_base);
    m_oldCwd = fs::current_path();
    fs::current_path(m_base);

    // What an earlier run left behind.
    ASSERT_TRUE(plat::WriteProfileString("", "name", "Taro"));
    ASSERT_TRUE(plat::WriteProfileString("", "aria", "Japan"));

    m_dlg = std::make_unique<CZorvexCDlg>(&m_wnd);
    // As the program's frame does it: the real dialog, modal, values copied
    // back only after "Send".
    m_dlg->m_fnRunRegistration = [this](std::string& name, std::string& aria) {
      CDlgSendNet dlg(nullptr);
      dlg.m_strName = name;
      dlg.m_strAria = aria;
      const int result = RunModal(dlg);
      if (result == IDOK) {
        name = dlg.m_strName;
        aria = dlg.m_strAria;
      }
      return result;
    };
  }

  void TearDown() override {
    m_dlg.reset();
    fs::current_path(m_oldCwd);
    fs::remove_all(m_base);
    fs::remove_all(m_config);
    if (m_oldServer) {
      setenv("ZORVEX_SCORE_SERVER", m_oldServer->c_str(), 1);
    } else {
      unsetenv("ZORVEX_SCORE_SERVER");
    }
    m_server.Stop();
  }

  // Shows the dialog and lets m_player act once it is up. The frame's
  // heartbeat keeps firing behind it, as it does in the program; a dialog
  // still open after ten seconds is closed so a broken run cannot hang.
  int RunModal(CDlgSendNet& dlg) {
    ++m_dialogs;
    wxTimer heartbeat;
    heartbeat.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      ++m_beatsDuringDialog;
      m_dlg->OnTimer(1);
    });
    heartbeat.Start(100);
    const int result = dlgtest::RunDialog(dlg, [this](CDlgSendNet& d) {
      // Let a few heartbeats pass: the game must stay behind the dialog.
      dlgtest::Settle(350);
      m_sceneWhileOpen = m_dlg->m_nScene;
      m_shownName = NameBox(d)->GetValue().utf8_string();
      m_shownAria = AriaBox(d)->GetStringSelection().utf8_string();
      m_player(d);
    });
    heartbeat.Stop();
    return result;
  }

  // From the menu into a game of the "Game" mode that ends with a score and
  // asks for registration.
  void PlayAndFinish(int score) {
    ASSERT_TRUE(m_dlg->OnInitDialog());
    ASSERT_EQ(m_dlg->m_nScene, SCENE_MENU);
    m_dlg->ChangeScene(SCENE_GAME, 1);
    ASSERT_NE(m_dlg->m_pGame, nullptr);
    ASSERT_EQ(m_dlg->m_pGame->m_nMode, 2);
    m_dlg->m_pGame->m_nScore = score;
    m_dlg->m_pGame->m_nResult = GAME_END_REGISTER;
    m_dlg->OnTimer(1);
  }

  void ExpectBackOnTheMenu() {
    EXPECT_EQ(m_dlg->m_nScene, SCENE_MENU);
    EXPECT_NE(m_dlg->m_pMenu, nullptr);
    EXPECT_EQ(m_dlg->m_pGame, nullptr);
  }

  zctest::HttpServer m_server;
  std::optional<std::string> m_oldServer;
  fs::path m_config;
  fs::path m_base;
  fs::path m_oldCwd;
  plat::ScopedVirtualClock m_clock;
  plat::OffscreenWnd m_wnd{732, 570};
  plat::MessageCapture m_messages;
  std::unique_ptr<CZorvexCDlg> m_dlg;

  std::function<void(CDlgSendNet&)> m_player;
  // How the score server answers, when not at once with kAnswerPage (runs
  // on the server's thread).
  std::function<void(const httplib::Request&, httplib::Response&)> m_answer;
  int m_dialogs = 0;
  int m_beatsDuringDialog = 0;
  int m_sceneWhileOpen = SCENE_NONE;
  std::string m_shownName;
  std::string m_shownAria;
};

TEST_F(Registration, SendRegistersTheScoreShowsTheAnswerAndRemembersThePlayer) {
  m_player = [](CDlgSendNet& d) {
    NameBox(d)->ChangeValue(wxString::FromUTF8("Kim & Lee=1 Zo\xC3\xAB"));
    ASSERT_TRUE(AriaBox(d)->SetStringSelection("Bosnia and Herzegovina"));
    Press(d, wxID_OK);
  };
  PlayAndFinish(4560);

  EXPECT_EQ(m_dialogs, 1);
  EXPECT_EQ(m_shownName, "Taro");
  EXPECT_EQ(m_shownAria, "Japan");
  EXPECT_GT(m_beatsDuringDialog, 0);
  EXPECT_EQ(m_sceneWhileOpen, SCENE_GAME);

  const auto log = m_server.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target,
            "/game/zorvex/GameSet.asp?aria=Bosnia%20and%20Herzegovina&name=Kim%20%26%20Lee%3D1%20Zo%C3%AB"
            "&mode=0&level=1&score=4560");

  ASSERT_EQ(m_messages.messages.size(), 1u);
  EXPECT_EQ(m_messages.messages[0].text, "Your score is number 3 today\r\n");
  EXPECT_EQ(m_messages.messages[0].caption, "ZorvexC");

  ExpectBackOnTheMenu();
  EXPECT_EQ(m_dlg->m_reg.m_strName, "Kim & Lee=1 Zo\xC3\xAB");
  EXPECT_EQ(m_dlg->m_reg.m_strAria, "Bosnia and Herzegovina");

  m_dlg->DestroyWindow();
  CZorvexReg stored;
  stored.Load();
  EXPECT_EQ(stored.m_strName, "Kim & Lee=1 Zo\xC3\xAB");
  EXPECT_EQ(stored.m_strAria, "Bosnia and Herzegovina");
  EXPECT_EQ(fs::path(plat::ProfilePath()), m_config / "wexco" / "ZorvexC" / "profile.ini");
}

TEST_F(Registration, CloseSendsNothingShowsNothingAndKeepsThePlayer) {
  m_player = [](CDlgSendNet& d) {
    NameBox(d)->ChangeValue("Someone else");
    AriaBox(d)->SetSelection(5);
    Press(d, wxID_CANCEL);
  };
  PlayAndFinish(4560);

  EXPECT_EQ(m_dialogs, 1);
  EXPECT_EQ(m_shownName, "Taro");
  EXPECT_EQ(m_shownAria, "Japan");
  EXPECT_TRUE(m_server.Log().empty());
  EXPECT_TRUE(m_messages.messages.empty());
  ExpectBackOnTheMenu();
  EXPECT_EQ(m_dlg->m_reg.m_strName, "Taro");
  EXPECT_EQ(m_dlg->m_reg.m_strAria, "Japan");

  m_dlg->DestroyWindow();
  CZorvexReg stored;
  stored.Load();
  EXPECT_EQ(stored.m_strName, "Taro");
  EXPECT_EQ(stored.m_strAria, "Japan");
}

// A slow score server: the window must not freeze while the score travels.
// The server holds its answer until the test has seen, during the wait, the
// window painted, the game ticked by the timer and the sending signal heard
// (or for 15 s, so a frozen window fails instead of hanging the test).
TEST_F(Registration, WhileTheScoreTravelsTheWindowPaintsTicksAndSignals) {
  // A plain tone stands in for the signal; the game itself has no sounds
  // in this base folder, so whatever sounds during the wait is the signal.
  testfiles::WriteWav(m_base / "sound" / "sending.zsd", 22050, 1.0, 1000, 12000);

  // The program's window as far as this test needs it: painted on request,
  // ticked every 100 ms. The frame outlives the test (toolkit windows are
  // deleted when idle), so its paint handler owns what it touches.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "ZorvexC", wxDefaultPosition, wxSize(240, 180));
  auto sending = std::make_shared<std::atomic<bool>>(false);
  auto paints = std::make_shared<int>(0);
  frame->Bind(wxEVT_PAINT, [frame, sending, paints](wxPaintEvent&) {
    wxPaintDC dc(frame);
    if (*sending) ++*paints;
  });
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<bool>& waiting = *sending;
  m_answer = [&](const httplib::Request&, httplib::Response& r) {
    waiting = true;
    {
      std::unique_lock<std::mutex> lock(mutex);
      released.wait_for(lock, std::chrono::seconds(15), [&] { return release; });
    }
    waiting = false;
    r.set_content(kAnswerPage, "text/html");
  };
  std::vector<std::pair<bool, size_t>> cue;  // (sending, requests seen by the server)
  const SendingCue::Listener oldListener =
      SendingCue::SetListener([&](bool on) { cue.emplace_back(on, m_server.Log().size()); });

  frame->Show();
  int ticksWhileSending = 0;
  bool disabledWhileSending = false;
  float loudestWhileSending = 0;
  wxTimer heartbeat;
  heartbeat.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!waiting) return;
    m_dlg->OnTimer(1);
    if (m_dlg->m_nScene == SCENE_GAME && m_dlg->m_pGame) ++ticksWhileSending;
    disabledWhileSending = disabledWhileSending || !frame->IsEnabled();
    for (float v : snd::RenderLoopback(2400)) loudestWhileSending = std::max(loudestWhileSending, std::fabs(v));
    frame->Refresh();
    if (*paints > 0 && ticksWhileSending >= 3 && loudestWhileSending > 0.01f) {
      std::lock_guard<std::mutex> lock(mutex);
      release = true;
      released.notify_all();
    }
  });
  heartbeat.Start(100);

  m_player = [](CDlgSendNet& d) { Press(d, wxID_OK); };
  PlayAndFinish(120);
  heartbeat.Stop();
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    released.notify_all();
  }
  SendingCue::SetListener(oldListener);
  const bool enabledAfter = frame->IsEnabled();
  frame->Destroy();

  EXPECT_GE(ticksWhileSending, 3);
  EXPECT_GT(*paints, 0);
  EXPECT_GT(loudestWhileSending, 0.01f);
  // Keys and the close box wait, as under a dialog, and come back after.
  EXPECT_TRUE(disabledWhileSending);
  EXPECT_TRUE(enabledAfter);
  // The signal runs from before the request until the answer is in.
  ASSERT_EQ(cue.size(), 2u);
  EXPECT_EQ(cue[0], std::make_pair(true, size_t{0}));
  EXPECT_EQ(cue[1], std::make_pair(false, size_t{1}));

  ASSERT_EQ(m_server.Log().size(), 1u);
  EXPECT_EQ(m_server.Log()[0].target, "/game/zorvex/GameSet.asp?aria=Japan&name=Taro&mode=0&level=1&score=120");
  ASSERT_EQ(m_messages.messages.size(), 1u);
  EXPECT_EQ(m_messages.messages[0].text, "Your score is number 3 today\r\n");
  ExpectBackOnTheMenu();
}

// The exchange runs beside the window; a server that asks for a password
// still gets the prompt on the window's thread, where dialogs belong.
TEST_F(Registration, PasswordPromptComesOnTheWindowsThread) {
  m_answer = [](const httplib::Request& q, httplib::Response& r) {
    if (q.get_header_value("Authorization") != "Basic dGFybzpzZWNyZXQ=") {  // taro:secret
      r.status = 401;
      r.set_header("WWW-Authenticate", "Basic realm=\"scores\"");
      return;
    }
    r.set_content(kAnswerPage, "text/html");
  };
  std::vector<bool> askedOnWindowThread;
  const plat::CredentialsHandler old = plat::SetCredentialsHandler([&](const std::string&) {
    askedOnWindowThread.push_back(wxIsMainThread());
    return plat::Credentials{true, "taro", "secret"};
  });
  m_player = [](CDlgSendNet& d) { Press(d, wxID_OK); };
  PlayAndFinish(300);
  plat::SetCredentialsHandler(old);

  EXPECT_EQ(askedOnWindowThread, std::vector<bool>{true});
  EXPECT_EQ(m_server.Log().size(), 2u);
  ASSERT_EQ(m_messages.messages.size(), 1u);
  EXPECT_EQ(m_messages.messages[0].text, "Your score is number 3 today\r\n");
  ExpectBackOnTheMenu();
}

}  // namespace
