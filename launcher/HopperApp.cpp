// The application object and its hidden window. The window exists only so
// the update runs from the message loop half a second after start, like the
// rest of a desktop program; nobody ever sees it.
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdlib>
#include <string>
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

class CHopperDlg : public wxDialog {
 public:
  CHopperDlg()
      : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8(plat::Tr("アップデート準備プログラム").c_str()), wxPoint(0, 0),
                 wxSize(1, 1), wxCAPTION),
        m_timer(this, 1) {
    Bind(wxEVT_TIMER, &CHopperDlg::OnTimer, this, 1);
    m_timer.StartOnce(500);
  }

  void RunUpdate() { g_nExitCode = PerformUpdate(UpdatePublicKey()) ? kExitStarted : kExitFailed; }

 private:
  void OnTimer(wxTimerEvent&) {
    m_timer.Stop();
    RunUpdate();
    Destroy();
    wxTheApp->ExitMainLoop();
  }

  wxTimer m_timer;
};

class CHopperApp : public wxApp {
 public:
  // wx's own command-line parsing is left out on purpose: it would reject the
  // "/KEY=value" arguments that are meant for us and the updater.
  bool OnInit() override {
    if (!InitNetwork()) return false;
    ReadCommandLine(m_arrArgs);
    SetTopWindow(new CHopperDlg());  // never shown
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
  return PerformUpdate(UpdatePublicKey()) ? kExitStarted : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const int rc = RunLauncher(argc, argv);
  // A failure just said (without a screen reader, or from a console) must
  // reach the speech service before we are gone.
  speech::Flush(std::chrono::seconds(2));
  return rc;
}
