// Bringing the started updater's window to the front: the search finds the
// shown window of that process (not a hidden one), asks the window manager
// to activate it, and gives up early once the process has ended.
// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "launcher/WexCommon.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

class WindowSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_display = XOpenDisplay(nullptr);
    if (!m_display) GTEST_SKIP() << "no X display (run under xvfb-run -a)";
    m_root = DefaultRootWindow(m_display);
    // Where activation requests go; we listen in place of a window manager.
    XSelectInput(m_display, m_root, SubstructureNotifyMask);
  }
  void TearDown() override {
    if (m_display) XCloseDisplay(m_display);
  }

  Window MakeWindow(pid_t pid, bool shown) {
    const Window w = XCreateSimpleWindow(m_display, m_root, 0, 0, 50, 50, 0, 0, 0);
    const unsigned long value = static_cast<unsigned long>(pid);
    XChangeProperty(m_display, w, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    if (shown) XMapWindow(m_display, w);
    XSync(m_display, False);
    return w;
  }

  // The window named by the first _NET_ACTIVE_WINDOW request seen, or 0.
  Window ActivationRequest() {
    const Atom active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    XSync(m_display, False);
    while (XPending(m_display)) {
      XEvent ev;
      XNextEvent(m_display, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == active) return ev.xclient.window;
    }
    return 0;
  }

  Display* m_display = nullptr;
  Window m_root = 0;
};

TEST_F(WindowSearchTest, FindsAndActivatesTheShownWindowOfTheStartedProcess) {
  CWexCommon common;
  common.m_dwSearchInterval = 50;
  ASSERT_TRUE(common.RunProgram("/bin/sleep", {"30"}));
  const pid_t pid = common.m_pi.dwProcessId;
  // The process "opens" its windows a moment after it started; the hidden
  // one comes first and must not be taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  MakeWindow(pid + 1, true);
  MakeWindow(pid, false);
  const Window shown = MakeWindow(pid, true);
  common.WaitForWatcher();
  kill(pid, SIGTERM);

  EXPECT_EQ(common.m_hFoundWnd, shown);
  EXPECT_EQ(ActivationRequest(), shown);
}

TEST_F(WindowSearchTest, GivesUpWhenTheProcessHasEndedOrNeverStarted) {
  CWexCommon common;  // the real pace: 100 searches 500 ms apart
  ASSERT_TRUE(common.RunProgram("/bin/true", {}));
  common.WaitForWatcher();
  EXPECT_EQ(common.m_hFoundWnd, 0u);
  EXPECT_GE(common.m_nSearches, 1);
  EXPECT_LT(common.m_nSearches, 100);

  EXPECT_FALSE(common.RunProgram("/nonexistent/Refitter.exe", {}));
  common.WaitForWatcher();
  EXPECT_EQ(common.m_nSearches, 0);
  EXPECT_EQ(ActivationRequest(), 0u);
}

}  // namespace
