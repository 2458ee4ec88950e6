// Refitter, the updater: started by HopperHttp (with the game's arguments)
// once the game has closed, it installs the newest release into the
// installation the launcher belongs to and starts the game again. A small
// window shows what it is doing: a status line and a progress bar, both
// read out by a screen reader, and each step is said aloud when none runs.
// Its Cancel button (Escape, the close box) stops the update at any moment
// before the switch; the installed version stays. Without a window, an
// interrupt or a termination signal does the same.
// `Refitter.exe --rollback` goes back to the version kept by the last update.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/init.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fetch/UpdateKey.h"
#include "platform/Accessible.h"
#include "platform/Message.h"
#include "platform/Speech.h"
#include "platform/System.h"
#include "platform/Version.h"
#include "updater/Refitter.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

int g_nExitCode = kExitFailed;

// Set by the window's Cancel, or by a signal when there is no window.
std::atomic<bool> g_bCancel{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnStopSignal(int) { g_bCancel = true; }

UpdateSettings SettingsFor(const std::string& startFolder, const std::vector<std::string>& args) {
  UpdateSettings s;
  s.publicKey = UpdatePublicKey();
  s.startFolder = startFolder;
  s.downloadBase = plat::Setting("ZORVEX_DOWNLOAD_BASE", ZC_DOWNLOAD_BASE_DEFAULT);
  if (!s.downloadBase.empty() && s.downloadBase.back() != '/') s.downloadBase += '/';
  s.serverPath = ServerPathFromArgs(args);
  s.limits = DownloadLimitsFromSettings();
  return s;
}

// Tells the player how it went, and brings the game back unless nothing
// could be found to start.
int Finish(const UpdateOutcome& outcome, bool bSession) {
  // Told even when installed if the player had asked to stop: it was too late.
  if (outcome.kind != UpdateOutcome::kInstalled || g_bCancel) {
    // The box's words replace the steps still being said, and end with it.
    speech::Cancel();
    plat::MessageBox(outcome.message);
    speech::Cancel();
  } else if (!bSession) {
    std::fprintf(stderr, "%s\n", outcome.message.c_str());
  }
  // Without a graphical session the game could not open its window.
  if (bSession && !outcome.gameFolder.empty()) StartGame(outcome.gameFolder);
  return outcome.kind == UpdateOutcome::kFailed || outcome.kind == UpdateOutcome::kCancelled ? kExitFailed : kExitOk;
}

class RefitterFrame : public wxFrame {
 public:
  RefitterFrame(UpdateSettings settings)
      : wxFrame(nullptr, wxID_ANY, "ZorvexC update", wxDefaultPosition, wxDefaultSize,
                wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)),
        m_settings(std::move(settings)) {
    auto* panel = new wxPanel(this);
    m_status = new wxStaticText(panel, wxID_ANY, "Starting the update", wxDefaultPosition, wxSize(420, -1));
    m_gauge = new wxGauge(panel, wxID_ANY, 100, wxDefaultPosition, wxSize(420, -1), wxGA_HORIZONTAL | wxGA_SMOOTH);
    // The bar's accessible name says what it measures; the status line is
    // its label, so a screen reader reads them together.
    SetAccessibleLabel(m_status, m_gauge, "Update progress");
    m_cancel = new wxButton(panel, wxID_CANCEL, "Cancel");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_status, 0, wxALL | wxEXPAND, 12);
    sizer->Add(m_gauge, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 12);
    sizer->Add(m_cancel, 0, wxRIGHT | wxBOTTOM | wxALIGN_RIGHT, 12);
    panel->SetSizer(sizer);
    sizer->SetSizeHints(this);
    m_cancel->SetFocus();
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AskToCancel(); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
      if (event.GetKeyCode() == WXK_ESCAPE) AskToCancel();
      else event.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, &RefitterFrame::OnClose, this);
    Centre();
  }

  void Start() {
    m_worker = std::thread([this] {
      const UpdateOutcome outcome = RunUpdate(m_settings, SpokenSteps([this](int percent, const std::string& status) {
                                                CallAfter([this, percent, status] { ShowProgress(percent, status); });
                                              }),
                                              g_bCancel);
      CallAfter([this, outcome] { Done(outcome); });
    });
  }

 private:
  void ShowProgress(int percent, const std::string& status) {
    m_gauge->SetValue(percent);
    if (g_bCancel && !m_done) return;  // "Cancelling" stays until it has
    m_status->SetLabel(wxString::FromUTF8(status) + wxString::Format(" (%d%%)", percent));
  }

  void Done(const UpdateOutcome& outcome) {
    if (m_worker.joinable()) m_worker.join();
    m_done = true;
    if (outcome.kind == UpdateOutcome::kInstalled) ShowProgress(100, outcome.message);
    g_nExitCode = Finish(outcome, true);
    Destroy();
  }

  // The work stops at its next step (a download at once) and the window
  // goes once it has, with a word on how it ended.
  void AskToCancel() {
    if (m_done || g_bCancel) return;
    g_bCancel = true;
    m_cancel->Disable();
    m_status->SetLabel("Cancelling the update");
    speech::Cancel();
    speech::SayUnlessScreenReader("Cancelling the update");
  }

  void OnClose(wxCloseEvent& event) {
    if (!m_done && event.CanVeto()) {
      AskToCancel();
      event.Veto();
      return;
    }
    Destroy();
  }

  UpdateSettings m_settings;
  wxStaticText* m_status;
  wxGauge* m_gauge;
  wxButton* m_cancel;
  std::thread m_worker;
  bool m_done = false;
};

class CRefitterApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new RefitterFrame(m_settings);
    SetTopWindow(frame);
    frame->Show();
    frame->Raise();
    frame->Start();
    return true;
  }
  UpdateSettings m_settings;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CRefitterApp);

int main(int argc, char** argv) {
  plat::SetAppName("Refitter");
  InstallBuildHooks();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string startFolder = StartFolderFromArgv0(argc > 0 ? argv[0] : "");
  const bool bSession = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");

  if (args.size() == 1 && args[0] == "--version") {
    std::printf("Refitter %s\n", plat::ProgramVersion());
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "--rollback") {
    UpdateOutcome outcome = RunRollback(startFolder);
    // Asked for from a terminal: say it there, and start nothing.
    std::fprintf(stderr, "%s\n", outcome.message.c_str());
    return outcome.kind == UpdateOutcome::kInstalled ? kExitOk : kExitFailed;
  }

  const UpdateSettings settings = SettingsFor(startFolder, args);
  if (bSession) {
    auto* app = new CRefitterApp();
    app->m_settings = settings;
    wxApp::SetInstance(app);
    int fakeArgc = 1;
    if (wxEntryStart(fakeArgc, argv)) {
      if (wxTheApp->CallOnInit()) {
        wxTheApp->OnRun();
        wxTheApp->OnExit();
      }
      wxEntryCleanup();
      // What was said last (the outcome) is handed over before we end.
      speech::Flush(std::chrono::seconds(2));
      return g_nExitCode;
    }
  }

  // No graphical session: the same work, told on stderr.
#ifdef SIGHUP
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, OnStopSignal);
#else
  for (int sig : {SIGINT, SIGTERM}) std::signal(sig, OnStopSignal);  // Windows has no hang-up signal
#endif
  const UpdateOutcome outcome = RunUpdate(
      settings,
      [](int percent, const std::string& status) { std::fprintf(stderr, "%3d%% %s\n", percent, status.c_str()); },
      g_bCancel);
  return Finish(outcome, false);
}
