// The program: the application object, the main window and its view.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/init.h>
#include <wx/region.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "platform/Accessible.h"
#include "platform/Asserts.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "platform/Translate.h"
#include "platform/Version.h"
#include "platform/WxDc.h"
#include "score/DlgSendNet.h"
#include "shell/KeyRouting.h"
#include "shell/ZorvexCDlg.h"
#include "sound/SoundSystem.h"
#include "updater/UpdateLeftovers.h"

#if __has_include("assets/zorvexc_icon.xpm")
#include "assets/zorvexc_icon.xpm"
#define ZC_HAVE_ICON 1
#endif

namespace {

// Set by SIGTERM, SIGINT or SIGHUP (a logout, Ctrl+C in a terminal): the
// heartbeat then ends the program as "End" would, settings saved.
volatile std::sig_atomic_t g_quitRequested = 0;
extern "C" void OnQuitSignal(int) { g_quitRequested = 1; }

// The template's 488 x 351 dialog units at the standard dialog font.
constexpr int kClientWidth = 732;
constexpr int kClientHeight = 570;

// The client area the scenes draw into. Scenes draw into a back buffer
// (GetDC), and each paint copies the buffer to the screen in one go, so
// frames never flicker.
class ShellView : public wxWindow, public CWnd {
 public:
  explicit ShellView(wxWindow* parent)
      : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(kClientWidth, kClientHeight),
                 wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
        m_back(kClientWidth, kClientHeight, 24) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Screen readers call the view by this name when it has the focus.
    SetAccessibleName(this, "ZorvexC game");
    {
      wxMemoryDC dc(m_back);
      dc.SetBackground(*wxBLACK_BRUSH);
      dc.Clear();
    }
    Bind(wxEVT_PAINT, &ShellView::OnPaint, this);
    Bind(wxEVT_KEY_DOWN, &ShellView::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &ShellView::OnKeyUp, this);
  }

  CZorvexCDlg* m_dlg = nullptr;

  RECT GetClientRect() const override { return RECT{0, 0, kClientWidth, kClientHeight}; }

  CDC* GetDC() override {
    if (!m_memdc) {
      m_memdc = std::make_unique<wxMemoryDC>(m_back);
      m_dc = std::make_unique<plat::WxDC>(*m_memdc);
    }
    return m_dc.get();
  }

  void ReleaseDC(CDC* dc) override {
    if (dc != m_dc.get()) return;
    m_dc.reset();
    m_memdc->SelectObject(wxNullBitmap);
    m_memdc.reset();
  }

  void PostPaint() override { Refresh(false); }

 private:
  void OnPaint(wxPaintEvent&) {
    wxPaintDC pdc(this);
    if (m_dlg) m_dlg->OnPaint();
    pdc.DrawBitmap(m_back, 0, 0, false);
    // The system asks for just the part it uncovered, but the scene draws the
    // whole client area and may have changed everywhere since the last
    // paint (a new scene draws nothing before its first one): the rest is
    // shown at once too. The follow-up paint covers everything, so it never
    // asks again.
    if (m_followUp) {
      m_followUp = false;
      return;
    }
    wxRegion rest(0, 0, kClientWidth, kClientHeight);
    rest.Subtract(GetUpdateRegion());
    if (!rest.IsEmpty()) {
      m_followUp = true;
      Refresh(false);
    }
  }

  void Route(wxKeyEvent& ev, bool down) {
    if (IsSystemKey(ev.GetKeyCode(), ev.AltDown())) {
      ev.Skip();
      return;
    }
    if (m_dlg) m_dlg->OnKey(down, VkFromToolkitKey(ev.GetKeyCode()));
  }
  void OnKeyDown(wxKeyEvent& ev) { Route(ev, true); }
  void OnKeyUp(wxKeyEvent& ev) { Route(ev, false); }

  wxBitmap m_back;
  bool m_followUp = false;
  std::unique_ptr<wxMemoryDC> m_memdc;
  std::unique_ptr<plat::WxDC> m_dc;
};

class MainFrame : public wxFrame {
 public:
  MainFrame() : wxFrame(nullptr, wxID_ANY, "ZorvexC", wxDefaultPosition, wxDefaultSize, wxCAPTION), m_timer(this, 1) {
    m_view = new ShellView(this);
    SetClientSize(kClientWidth, kClientHeight);
    SetMinClientSize(wxSize(kClientWidth, kClientHeight));
    SetMaxClientSize(wxSize(kClientWidth, kClientHeight));
#ifdef ZC_HAVE_ICON
    SetIcon(wxIcon(zorvexc_icon_xpm));
#endif
    m_dlg = std::make_unique<CZorvexCDlg>(m_view);
    m_view->m_dlg = m_dlg.get();
    m_dlg->m_fnEndDialog = [this](int) { CallAfter([this] { Close(true); }); };
    m_dlg->m_fnPostQuit = [this] { CallAfter([this] { Close(true); }); };
    m_dlg->m_fnRunRegistration = [this](std::string& name, std::string& aria) {
      CDlgSendNet dlg(this);
      dlg.m_strName = name;
      dlg.m_strAria = aria;
      const int result = dlg.DoModal();
      if (result == IDOK) {
        name = dlg.m_strName;
        aria = dlg.m_strAria;
      }
      m_view->SetFocus();
      return result;
    };
    Bind(wxEVT_TIMER, &MainFrame::OnTimer, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
  }

  void Start() {
    Centre();
    Show();
    m_view->SetFocus();
    m_timer.Start(100);
    // Starting the menu blocks for its half-second pause; let the window
    // appear first.
    CallAfter([this] {
      m_dlg->OnInitDialog();
      m_view->Refresh(false);
    });
  }

 private:
  void OnTimer(wxTimerEvent& ev) {
    if (g_quitRequested && !m_dlg->InRegistration()) {
      g_quitRequested = 0;
      Close(true);
      return;
    }
    m_dlg->OnTimer(ev.GetId());
  }

  // A close from the window manager ends the program like "End". While a
  // scene's call is still running (a box it shows is up, the registration
  // is open) the scene and this window must outlive it: the close then
  // comes back through m_fnEndDialog once the call has returned.
  void OnClose(wxCloseEvent& ev) {
    if (m_dlg->InSceneCall()) {
      m_dlg->CloseAfterSceneCall();
      if (ev.CanVeto()) ev.Veto();
      return;
    }
    m_timer.Stop();
    m_dlg->DestroyWindow();
    Destroy();
  }

  ShellView* m_view;
  std::unique_ptr<CZorvexCDlg> m_dlg;
  wxTimer m_timer;
};

class CZorvexCApp : public wxApp {
 public:
  bool OnInit() override {
    plat::SetAppName("ZorvexC");
    // Beside the program, as installed and as built.
    plat::LoadTranslations(plat::GetProgramDir() + "/locale");
    RemoveUpdateLeftovers(plat::GetProgramDir());
    plat::SetRegistryKey("wexco");
    auto* frame = new MainFrame;
    SetTopWindow(frame);
    frame->Start();
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  plat::LogToolkitAsserts();
  // What packagers and players ask a program from a terminal; answered
  // before anything graphical starts. The game reads no other argument.
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("ZorvexC %s\n", plat::ProgramVersion());
    return 0;
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
#ifdef _WIN32
  // A Windows program always starts on a desktop.
  if (false) {
#else
  if ((!display || !*display) && (!wayland || !*wayland)) {
#endif
    std::fprintf(stderr,
                 "ZorvexC: no graphical session found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                 "start ZorvexC from a desktop session.\n");
    return 1;
  }
#ifdef SIGHUP
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, OnQuitSignal);
#else
  for (int sig : {SIGTERM, SIGINT}) std::signal(sig, OnQuitSignal);  // Windows has no hang-up signal
#endif
  wxApp::SetInstance(new CZorvexCApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "ZorvexC: cannot open the graphical session (%s); start ZorvexC from a desktop session.\n",
                 display && *display ? display : wayland);
    return 1;
  }
  int rc = 1;
  if (wxTheApp->CallOnInit()) rc = wxTheApp->OnRun();
  wxTheApp->OnExit();
  wxEntryCleanup();
  snd::ShutDown();  // every scene and its sounds are gone by now
  return rc;
}
