// The whole system on one machine: the real game in a real window plays a
// game to a score against the real score server, registers it through the
// registration dialog, and the page behind "NetRecord", opened in a real
// browser (headless Chromium), lists it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

// The database client first: X11's headers define names (Status) that it uses.
#include "tests/server/ScoredProcess.h"
// (keep after)
#include "tests/gui/XSession.h"

namespace {

using namespace scoredtest;

constexpr int kW = 732;
constexpr int kH = 570;
constexpr int kFighterWidth = 80;

// Every mapped top-level window of the program (main window, dialogs).
void WindowsOf(::Display* dpy, ::Window w, Atom pidAtom, pid_t pid, std::vector<::Window>& out) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
      data) {
    const unsigned long got = n ? *reinterpret_cast<unsigned long*>(data) : 0;
    XFree(data);
    XWindowAttributes a{};
    if (got == static_cast<unsigned long>(pid) && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable)
      out.push_back(w);
  }
  ::Window root, parent, *kids = nullptr;
  unsigned int count = 0;
  if (XQueryTree(dpy, w, &root, &parent, &kids, &count)) {
    for (unsigned i = 0; i < count; ++i) WindowsOf(dpy, kids[i], pidAtom, pid, out);
    if (kids) XFree(kids);
  }
}

bool IsRed(std::uint32_t p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80; }

// The leftmost lit column in the fighter's rows, or -1.
int FighterLeft(const std::vector<std::uint32_t>& px) {
  for (int x = 0; x < kW; ++x)
    for (int y = kH - 70; y < kH - 8; ++y)
      if (px[static_cast<size_t>(y) * kW + x] != 0) return x;
  return -1;
}

// The middle column of what is lit in the field above the fighter, apart
// from the text lines and the laser: the UFOs. -1 when there is none.
int UfoMiddle(const std::vector<std::uint32_t>& px) {
  long sum = 0, n = 0;
  for (int y = 60; y < kH - 120; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t p = px[static_cast<size_t>(y) * kW + x];
      if (p == 0 || xs::IsYellow(p)) continue;
      if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 120) continue;
      sum += x;
      ++n;
    }
  return n > 30 ? static_cast<int>(sum / n) : -1;
}

std::string Output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 65536> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.append(buf.data(), n);
  return out;
}

TEST(WholeSystem, AGamePlayedToAScoreIsRegisteredAndListedOnNetRecord) {
  xs::Display x;
  ASSERT_TRUE(x.ok()) << "needs an X display (run under xvfb-run -a)";
  const fs::path tmp = FreshFolder("whole");
  ScoredProcess server({"--db", "sqlite:" + (tmp / "scores.sqlite").string()});
  ASSERT_TRUE(server.Started());
  std::ofstream(tmp / "alsoft.conf") << "[general]\ndrivers = wave\n[wave]\nfile = " << (tmp / "out.wav").string()
                                     << "\n";

  xs::Program game;
  ASSERT_TRUE(game.Start(std::string(ZC_TEST_BASE_DIR) + "/ZorvexC", ZC_TEST_BASE_DIR,
                         {"XDG_CONFIG_HOME=" + (tmp / "config").string(), "ALSOFT_DRIVERS=wave",
                          "ALSOFT_CONF=" + (tmp / "alsoft.conf").string(), "ZORVEX_SCORE_SERVER=" + server.Base()}));
  const ::Window main = x.FindWindow(game.pid, 15000);
  ASSERT_NE(main, 0u) << "no window appeared";
  x.Focus(main);
  auto shot = [&] { return x.Grab(main, kW, kH); };
  const Atom pidAtom = XInternAtom(x.get(), "_NET_WM_PID", False);
  auto windows = [&] {
    std::vector<::Window> all;
    WindowsOf(x.get(), DefaultRootWindow(x.get()), pidAtom, game.pid, all);
    return all;
  };

  xs::Pause(2500);
  x.Tap(XK_Down);
  x.Tap(XK_space);  // "Game"

  // Shoot until the score line shows, then stop shooting and stay under the
  // UFOs until the last fighter is lost: the game ends with a small score.
  auto scoreShown = [](const std::vector<std::uint32_t>& px) { return xs::Count(px, kW, 10, 10, 200, 45, IsRed) > 50; };
  auto gameOver = [](const std::vector<std::uint32_t>& px) { return xs::Count(px, kW, 230, 10, kW, 45, IsRed) > 50; };
  bool scored = false, over = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(6);
  while (!over && std::chrono::steady_clock::now() < until) {
    const auto px = shot();
    scored = scored || scoreShown(px);
    over = gameOver(px);
    const int left = FighterLeft(px), ufo = UfoMiddle(px);
    if (over || left < 0 || ufo < 0) {
      xs::Pause(100);
      continue;
    }
    const int middle = left + kFighterWidth / 2;
    if (ufo > middle + 12) {
      x.Tap(XK_Right, 30);
    } else if (ufo < middle - 12) {
      x.Tap(XK_Left, 30);
    } else if (!scored) {
      x.Tap(XK_space, 30);
    } else {
      xs::Pause(100);
    }
  }
  ASSERT_TRUE(scored) << "no UFO was shot down";
  ASSERT_TRUE(over) << "the game did not end";

  // After the game-over readout Space leads to the registration dialog.
  ::Window dialog = 0;
  for (int i = 0; i < 60 && !dialog; ++i) {
    x.Tap(XK_space);
    xs::Pause(500);
    for (::Window w : windows())
      if (w != main) dialog = w;
  }
  ASSERT_NE(dialog, 0u) << "no registration dialog";
  xs::Pause(500);
  x.Focus(dialog);
  for (KeySym k : {XK_t, XK_e, XK_s, XK_t, XK_e, XK_r}) x.Tap(k, 30);
  x.Tap(XK_Return);  // "Send"

  // The server's answer comes in a message box; OK closes it.
  bool answered = false;
  for (int i = 0; i < 60 && !answered; ++i) {
    xs::Pause(250);
    for (::Window w : windows())
      if (w != main && w != dialog) answered = true;
  }
  EXPECT_TRUE(answered) << "no answer shown";
  x.Tap(XK_Return);
  for (int i = 0; i < 40 && windows().size() > 1; ++i) xs::Pause(250);

  // What "NetRecord" opens, as a browser renders it.
  const std::string dom =
      Output("chromium --headless --no-sandbox --disable-gpu --user-data-dir='" + (tmp / "chromium").string() +
             "' --dump-dom '" + server.Base() + "/game/zorvex/GameResult.asp?data=1' 2>/dev/null");
  EXPECT_NE(dom.find("<h1>NetRecord</h1>"), std::string::npos) << dom;
  const size_t row = dom.find("<td dir=\"auto\">tester</td><td>Secret</td>");
  ASSERT_NE(row, std::string::npos) << dom;
  EXPECT_EQ(dom.rfind("<td class=\"n\">1</td>", row), dom.find("<td class=\"n\">1</td>")) << "ranked first";

  // "End" closes the game.
  x.Focus(main);
  x.Tap(XK_Up);
  for (int i = 0; i < 6; ++i) x.Tap(XK_Down);
  x.Tap(XK_space);
  EXPECT_EQ(game.Wait(15000), 0);
  std::error_code ec;
  fs::remove_all(tmp, ec);
}

}  // namespace
