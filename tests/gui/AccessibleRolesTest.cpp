// What a screen reader hears of the program, read through the desktop's
// accessibility service (AT-SPI) as the screen reader reads it: the dialogs
// are dialogs and carry their instructions, the game's view has a name.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "platform/Gdi.h"
#include "platform/Message.h"
#include "score/DlgSendNet.h"
#include "tests/gui/XSession.h"
#include "tests/speech/SessionBus.h"
#include "tests/score/DialogDriver.h"

namespace fs = std::filesystem;

namespace {

// How long the reader may take at most, its own wait for the wanted object
// (15 s) and Python's start included.
constexpr int kReadLimitMs = 30000;

struct Accessible {
  std::string role, name, description;
};

// A session bus of our own, so that the program and the reader meet on an
// accessibility bus that nothing else uses (it starts on demand).
class PrivateBus {
 public:
  PrivateBus() {
    m_pid = testbus::StartSessionBus();
    if (m_pid <= 0) return;
    // The bus launcher keeps its settings in memory: never the user's own.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    unsetenv("NO_AT_BRIDGE");
  }
  ~PrivateBus() {
    if (m_pid > 0) kill(m_pid, SIGTERM);
  }
  bool Ready() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
};

// Runs the AT-SPI reader (the system's Python, where python3-pyatspi is)
// for the program pid in a thread of its own while
// the toolkit keeps answering the reader's questions here.
std::vector<Accessible> ReadTree(pid_t pid, const std::string& wanted) {
  std::atomic<bool> done{false};
  std::string output;
  std::thread reader([&] {
    const std::string cmd = "/usr/bin/python3 '" + std::string(ZC_SOURCE_DIR) + "/tests/gui/AccessibleTree.py' " +
                            std::to_string(pid) + " '" + wanted + "' 15 2>&1";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
      pclose(p);
    }
    done = true;
  });
  const wxLongLong until = wxGetLocalTimeMillis() + kReadLimitMs;
  while (!done && wxGetLocalTimeMillis() < until) {
    if (wxTheApp) wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
  reader.join();
  std::vector<Accessible> tree;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const size_t a = line.find('\t');
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) {
      ADD_FAILURE() << "reader: " << line;
      continue;
    }
    tree.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return tree;
}

const Accessible* Named(const std::vector<Accessible>& tree, const std::string& name) {
  for (const Accessible& a : tree) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

class AccessibleRoles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_bus = new PrivateBus;
    ASSERT_TRUE(s_bus->Ready()) << "dbus-daemon did not start";
    ASSERT_TRUE(plat::InitGui());
  }
  static void TearDownTestSuite() {
    delete s_bus;
    s_bus = nullptr;
  }
  static PrivateBus* s_bus;
};
PrivateBus* AccessibleRoles::s_bus = nullptr;

TEST_F(AccessibleRoles, RegistrationDialogIsADialogThatSaysWhatItAsks) {
  CDlgSendNet dlg;
  std::vector<Accessible> tree;
  dlgtest::RunDialog(
      dlg,
      [&](CDlgSendNet& d) {
        dlgtest::Settle(300);
        tree = ReadTree(getpid(), "Do you register a record with a net?");
        d.EndModal(wxID_CANCEL);
      },
      kReadLimitMs + 10000);  // the reader may take its whole time on a busy machine
  const Accessible* dialog = Named(tree, "Do you register a record with a net?");
  ASSERT_NE(dialog, nullptr) << "the dialog is not on the accessibility bus";
  EXPECT_EQ(dialog->role, "dialog");
  EXPECT_EQ(dialog->description,
            "Register your score on the net? Type your name and choose your area, then Send. Close registers "
            "nothing.");
  const Accessible* name = Named(tree, "Your Name");
  ASSERT_NE(name, nullptr);
}

TEST_F(AccessibleRoles, SignInPromptIsADialogThatNamesTheServer) {
  std::vector<Accessible> tree;
  wxTheApp->CallAfter([&tree] {
    dlgtest::Settle(300);
    tree = ReadTree(getpid(), plat::AppName());
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
    }
  });
  plat::SetAppName("ZorvexC");
  const plat::Credentials cred = plat::PromptCredentials("127.0.0.1:8080/game/zorvex/GameSet.asp");
  EXPECT_FALSE(cred.ok);
  const Accessible* dialog = nullptr;
  for (const Accessible& a : tree) {
    if (a.role == "dialog") dialog = &a;
  }
  ASSERT_NE(dialog, nullptr) << "no dialog on the accessibility bus";
  EXPECT_EQ(dialog->name, "ZorvexC");
  EXPECT_EQ(dialog->description,
            "Sign in to the score server at 127.0.0.1. Type your user name and password, then press Enter.");
}

TEST_F(AccessibleRoles, GameViewHasAName) {
  const fs::path home = fs::temp_directory_path() / ("zc-a11y-" + std::to_string(getpid()));
  fs::create_directories(home);
  xs::Program game;
  ASSERT_TRUE(game.Start(std::string(ZC_TEST_BASE_DIR) + "/ZorvexC", ZC_TEST_BASE_DIR,
                         {"XDG_CONFIG_HOME=" + home.string(), "HOME=" + home.string()}));
  const std::vector<Accessible> tree = ReadTree(game.pid, "ZorvexC game");
  kill(game.pid, SIGTERM);
  game.Wait(10000);
  fs::remove_all(home);
  EXPECT_NE(Named(tree, "ZorvexC game"), nullptr) << "the game's view has no name a screen reader reads";
}

}  // namespace
