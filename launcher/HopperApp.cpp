// The application object and its small window. The window says "Looking for
// the update…" (and the voice says it) from the start, since the game is
// already gone; the fetch runs on a thread of its own so the window stays
// alive through a slow server, and a failure is told from here before the
// game is started again.
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "launcher/Hopper.h"
#include "fetch/UpdateKey.h"
#include "platform/Asserts.h"
#include "platform/Message.h"
#include "platform/Speech.h"
#include "platform/System.h"
#include "platform/Translate.h"

namespace {

constexpr int kExitStarted = 0;
constexpr int kExitFailed = 1;

int g_nExitCode = kExitFailed;

// After a failure: the message (unless "/NOMES=YES"), then the game again.
// Without a graphical session the game could not open its window.
void AfterFailure(UpdateFailure failure, bool bSession) {
  const std::string message = FailureMessage(failure);
  if (!message.empty() && !g_bNoMessage) plat::MessageBox(message);
  if (bSession) RestartGame();
}

class CHopperDlg : public wxDialog {
 public:
  CHopperDlg()
      : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8(plat::Tr("アップデート準備プログラム").c_str()),
                 wxDefaultPosition, wxDefaultSize, wxCAPTION),
        m_timer(this, 1) {
    const std::string looking = plat::Tr(kLookingForUpdate);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(looking.c_str())), 0, wxALL, 16);
    SetSizerAndFit(sizer);
    Centre();
    Show();
    speech::SayUnlessScreenReader(looking);
    Bind(wxEVT_TIMER, &CHopperDlg::OnTimer, this, 1);
    // The fetch holds this window until it ends, which it always does
    // within the download's limits.
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) {
      if (e.CanVeto()) e.Veto();
    });
    // The fetch starts once the window is up, so that it is seen (and read
    // by a screen reader) before anything can keep us waiting.
    m_timer.Start(100);
  }
  ~CHopperDlg() override {
    if (m_worker.joinable()) m_worker.join();
  }

 private:
  void OnTimer(wxTimerEvent&) {
    if (!m_worker.joinable()) {
      m_worker = std::thread([this] {
        m_failure = TryUpdate(UpdatePublicKey());
        m_done = true;
      });
      return;
    }
    if (!m_done) return;
    m_timer.Stop();
    m_worker.join();
    g_nExitCode = m_failure == UpdateFailure::NoFailure ? kExitStarted : kExitFailed;
    Hide();
    if (m_failure != UpdateFailure::NoFailure) AfterFailure(m_failure, true);
    Destroy();
    wxTheApp->ExitMainLoop();
  }

  wxTimer m_timer;
  std::thread m_worker;
  std::atomic<bool> m_done{false};
  UpdateFailure m_failure = UpdateFailure::NoFailure;
};

class CHopperApp : public wxApp {
 public:
  // wx's own command-line parsing is left out on purpose: it would reject the
  // "/KEY=value" arguments that are meant for us and the updater.
  bool OnInit() override {
    if (!InitNetwork()) return false;
    ReadCommandLine(m_arrArgs);
    SetTopWindow(new CHopperDlg());
    return true;
  }

  std::vector<std::string> m_arrArgs;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CHopperApp);

namespace {

int RunLauncher(int argc, char** argv) {
  plat::SetAppName("HopperHttp");
  // Beside the program, as installed and as built.
  plat::LoadTranslations(plat::GetProgramDir() + "/locale");
  plat::LogToolkitAsserts();
  InstallBuildHooks();
  // The arguments as the system gave them, before the toolkit sees them.
  const std::vector<std::string> args(argv + 1, argv + argc);

  const bool bSession = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (bSession) {
    auto* app = new CHopperApp();
    app->m_arrArgs = args;
    wxApp::SetInstance(app);
    // On failure wx deletes the application object and clears wxTheApp.
    if (wxEntryStart(argc, argv)) {
      int rc = kExitFailed;
      if (wxTheApp->CallOnInit()) {
        wxTheApp->OnRun();
        wxTheApp->OnExit();
        rc = g_nExitCode;
      }
      wxEntryCleanup();
      return rc;
    }
  }

  // No graphical session (a console, a packaging script): the update is still
  // wanted. Messages then go to stderr.
  if (!InitNetwork()) return kExitFailed;
  ReadCommandLine(args);
  std::fprintf(stderr, "%s\n", plat::Tr(kLookingForUpdate).c_str());
  const UpdateFailure failure = TryUpdate(UpdatePublicKey());
  if (failure == UpdateFailure::NoFailure) return kExitStarted;
  // No window could be opened here, and so none for the game either.
  AfterFailure(failure, false);
  return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const int rc = RunLauncher(argc, argv);
  // A failure just said (without a screen reader, or from a console) must
  // reach the speech service before we are gone.
  speech::Flush(std::chrono::seconds(2));
  return rc;
}
