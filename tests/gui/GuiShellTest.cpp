// The real program in a real window: keys pressed and released through the
// X server, pixels read back from the window, sound recorded by OpenAL
// Soft's wave-file backend.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../shell/TestFiles.h"
#include "WaveRecording.h"
#include "XSession.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 732;
constexpr int kH = 570;

fs::path TempDir(const std::string& tag) {
  std::string t = (fs::temp_directory_path() / ("zc-gui-" + tag + "-XXXXXX")).string();
  return mkdtemp(t.data());
}

class RealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_x.ok()) << "needs an X display (run under xvfb-run -a)";
    m_tmp = TempDir("run");
    m_wav = m_tmp / "out.wav";
    std::ofstream(m_tmp / "alsoft.conf") << "[general]\ndrivers = wave\nchannels = stereo\nfrequency = 44100\n"
                                            "sample-type = int16\n[wave]\nfile = "
                                         << m_wav.string() << "\n";
  }
  void TearDown() override { fs::remove_all(m_tmp); }

  void Launch(const fs::path& base, std::vector<std::string> env = {}) {
    for (std::string kv :
         {"XDG_CONFIG_HOME=" + (m_tmp / "config").string(), std::string("ALSOFT_DRIVERS=wave"),
          "ALSOFT_CONF=" + (m_tmp / "alsoft.conf").string(), std::string("ZORVEX_SCORE_SERVER=http://127.0.0.1:9")})
      env.push_back(kv);
    ASSERT_TRUE(m_prog.Start(std::string(ZC_TEST_BASE_DIR) + "/ZorvexC", base.string(), env));
    m_win = m_x.FindWindow(m_prog.pid, 15000);
    ASSERT_NE(m_win, 0u) << "no window appeared";
    m_x.Focus(m_win);
  }

  std::vector<std::uint32_t> Shot() { return m_x.Grab(m_win, kW, kH); }

  // Waits until the predicate holds on a screenshot.
  bool WaitFor(const std::function<bool(const std::vector<std::uint32_t>&)>& pred, int ms) {
    for (int waited = 0; waited < ms; waited += 100) {
      if (pred(Shot())) return true;
      xs::Pause(100);
    }
    return false;
  }

  // The menu has given way to the game's stage announcement.
  bool WaitForStageTitle() {
    return WaitFor(
        [](const auto& p) {
          return xs::Count(p, kW, 100, 200, 500, 280, xs::IsYellow) > 100 &&
                 xs::Count(p, kW, 0, 10, 400, 80, xs::IsWhite) == 0;
        },
        15000);
  }

  // From the game: Escape, then the first key release shows the new menu;
  // from there "End" ends the program cleanly.
  void BackToMenu() {
    m_x.Tap(XK_Escape);
    xs::Pause(1500);
    m_x.Tap(XK_Up);
    EXPECT_TRUE(WaitFor([](const auto& p) { return YellowInRow(p, 0) > 50; }, 15000));
  }
  void EndFromMenu(KeySym choose = XK_space) {
    for (int i = 0; i < 6; ++i) m_x.Tap(XK_Down);
    m_x.Tap(choose);
    EXPECT_EQ(m_prog.Wait(10000), 0);
  }

  // A base folder with the menu's voices but without the opening loop, so
  // that each voice stands alone in the recording.
  fs::path VoicesOnlyBase() {
    const fs::path base = m_tmp / "base";
    fs::create_directories(base / "sound");
    fs::create_directory_symlink(fs::path(ZC_TEST_BASE_DIR) / "sound" / "menu", base / "sound" / "menu");
    return base;
  }

  // Does what the key action does and tells whether the menu spoke within
  // 1.5 s of it (checked once the voice would have ended).
  bool SpeaksAfter(const std::function<void()>& action) {
    const double before = wr::Read(m_wav.string()).Seconds();
    action();
    // Long enough for the voice to end, also when the machine is busy and
    // the recording runs behind.
    xs::Pause(2500);
    const wr::Recording rec = wr::Read(m_wav.string());
    EXPECT_LT(rec.Rms(before - 0.4, before - 0.1), 0.002) << "quiet before the key";
    return rec.Rms(before - 0.1, before + 1.5) > 0.01;
  }

  // The built base folder with the given menu voices replaced by stereo
  // clips, which the game refuses with a box ("The sound must be mono.").
  fs::path BaseWithStereoVoices(std::initializer_list<const char*> voices) {
    const fs::path built(ZC_TEST_BASE_DIR);
    const fs::path base = m_tmp / "base";
    fs::create_directories(base / "sound" / "menu");
    for (const auto& e : fs::directory_iterator(built)) {
      if (e.path().filename() != "sound") fs::create_symlink(e.path(), base / e.path().filename());
    }
    for (const auto& e : fs::directory_iterator(built / "sound")) {
      if (e.path().filename() != "menu") fs::create_symlink(e.path(), base / "sound" / e.path().filename());
    }
    for (const auto& e : fs::directory_iterator(built / "sound" / "menu"))
      fs::create_symlink(e.path(), base / "sound" / "menu" / e.path().filename());
    for (const char* voice : voices) {
      fs::remove(base / "sound" / "menu" / voice);
      testfiles::WriteWav(base / "sound" / "menu" / voice, 22050, 0.2, 440, 8000, 2);
    }
    return base;
  }

  // The program's window other than its main one (a message box), or 0
  // when none appears within ms.
  Window WaitForBox(int ms) {
    for (int waited = 0; waited < ms; waited += 100) {
      for (Window w : m_x.MappedWindows(m_prog.pid))
        if (w != m_win) return w;
      xs::Pause(100);
    }
    return 0;
  }

  // Closes the box with Enter, as a player does, and gives the main window
  // the keyboard again.
  void CloseBox(Window box) {
    m_x.Focus(box);
    m_x.Tap(XK_Return);
    for (int waited = 0; waited < 5000; waited += 100) {
      const auto open = m_x.MappedWindows(m_prog.pid);
      if (std::find(open.begin(), open.end(), box) == open.end()) break;
      xs::Pause(100);
    }
    m_x.Focus(m_win);
  }

  static int YellowInRow(const std::vector<std::uint32_t>& px, int item) {
    const int top = 10 + 80 * item;
    return xs::Count(px, kW, 0, top, 400, top + 70, xs::IsYellow);
  }

  xs::Display m_x;
  xs::Program m_prog;
  Window m_win = 0;
  fs::path m_tmp;
  fs::path m_wav;
};

TEST_F(RealProgram, MenuMovesWithKeysStartsTheGameAndEndsCleanly) {
  Launch(ZC_TEST_BASE_DIR);
  EXPECT_EQ(m_x.Title(m_win), "ZorvexC");
  int w = 0, h = 0;
  m_x.Size(m_win, w, h);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);

  // The first item is highlighted once the menu has been drawn.
  ASSERT_TRUE(WaitFor([](const auto& px) { return YellowInRow(px, 0) > 50; }, 10000));
  auto px = Shot();

  // Sound, before any key: silence, the title voice from half a second,
  // the opening loop from two seconds on.
  for (int i = 0; i < 100 && wr::Read(m_wav.string()).Seconds() < 3.3; ++i) xs::Pause(100);
  const wr::Recording rec = wr::Read(m_wav.string());
  ASSERT_GT(rec.Seconds(), 3.2);
  EXPECT_LT(rec.Rms(0.0, 0.4), 0.002);
  EXPECT_GT(rec.Rms(0.5, 1.3), 0.01) << "title voice";
  EXPECT_GT(rec.Rms(2.2, 3.2), 0.003) << "opening loop";

  EXPECT_EQ(YellowInRow(px, 1), 0);
  EXPECT_GT(xs::Count(px, kW, 0, 90, 400, 160, xs::IsWhite), 50);  // "Game" in white

  m_x.Tap(XK_Down);
  EXPECT_TRUE(WaitFor([](const auto& p) { return YellowInRow(p, 1) > 50 && YellowInRow(p, 0) == 0; }, 3000));
  m_x.Tap(XK_Up);
  EXPECT_TRUE(WaitFor([](const auto& p) { return YellowInRow(p, 0) > 50 && YellowInRow(p, 1) == 0; }, 3000));

  // "Game": the menu gives way to the stage announcement.
  m_x.Tap(XK_Down);
  m_x.Tap(XK_Return);
  EXPECT_TRUE(WaitForStageTitle()) << "no stage title";

  // Escape goes back to a fresh menu, which shows itself at the next paint:
  // the first key release.
  BackToMenu();

  // "End" closes the program and keeps the settings.
  EndFromMenu();
  EXPECT_TRUE(fs::exists(m_tmp / "config" / "wexco" / "ZorvexC" / "profile.ini"));
}

TEST_F(RealProgram, EveryReleaseSpeaksTheHighlightedItem) {
  Launch(VoicesOnlyBase());
  ASSERT_TRUE(WaitFor([](const auto& px) { return YellowInRow(px, 0) > 50; }, 10000));
  xs::Pause(3000);  // let the title voice end

  // F1 to F5 have voices of their own (key help, volumes); F9 has none.
  for (KeySym key : {XK_Down, XK_Down, XK_Up, XK_a, XK_Shift_L, XK_F9})
    EXPECT_TRUE(SpeaksAfter([&] { m_x.Tap(key); })) << "voice after key " << key;
  EndFromMenu(XK_Return);
}

TEST_F(RealProgram, SystemKeysReachNoScene) {
  Launch(VoicesOnlyBase());
  ASSERT_TRUE(WaitFor([](const auto& px) { return YellowInRow(px, 0) > 50; }, 10000));
  xs::Pause(3000);  // let the title voice end

  const struct {
    const char* name;
    std::function<void()> keys;
  } cases[] = {
      {"Alt", [&] { m_x.Tap(XK_Alt_L); }},
      {"F10", [&] { m_x.Tap(XK_F10); }},
      {"Alt+Down",
       [&] {
         m_x.Key(XK_Alt_L, true);
         m_x.Tap(XK_Down);
         m_x.Key(XK_Alt_L, false);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(SpeaksAfter(c.keys)) << "the menu spoke";
    const auto px = Shot();
    EXPECT_GT(YellowInRow(px, 0), 50) << "the cursor moved";
    EXPECT_EQ(YellowInRow(px, 1), 0);
  }
  // The menu still answers the player's own keys.
  EXPECT_TRUE(SpeaksAfter([&] { m_x.Tap(XK_Down); }));
  EXPECT_TRUE(WaitFor([](const auto& p) { return YellowInRow(p, 1) > 50; }, 3000));
  EndFromMenu(XK_Return);
}

TEST_F(RealProgram, AResultPageThatCannotBeOpenedShowsNothing) {
  // No browser at all: nothing on PATH and no desktop entries either (a
  // browser's entry names its program by full path, so PATH alone is not
  // enough where one is installed).
  const fs::path none = m_tmp / "no-applications";
  fs::create_directories(none);
  const struct {
    const char* name;
    std::vector<std::string> env;
  } cases[] = {
      {"no browser", {"PATH=", "XDG_DATA_DIRS=" + none.string(), "XDG_DATA_HOME=" + none.string()}},
      {"a browser that fails", {"BROWSER=/bin/false"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_tmp / "base");
    Launch(VoicesOnlyBase(), c.env);
    ASSERT_TRUE(WaitFor([](const auto& px) { return YellowInRow(px, 0) > 50; }, 10000));
    xs::Pause(3000);  // let the title voice end
    m_x.Tap(XK_Down);
    m_x.Tap(XK_Down);
    m_x.Tap(XK_Return);  // "NetRecord"
    xs::Pause(3000);
    EXPECT_EQ(m_x.MappedWindows(m_prog.pid).size(), 1u) << "a window of its own came up";
    // The menu stays as it was and still speaks on the next release.
    EXPECT_GT(YellowInRow(Shot(), 2), 50);
    EXPECT_TRUE(SpeaksAfter([&] { m_x.Tap(XK_Down); }));
    EXPECT_TRUE(WaitFor([](const auto& p) { return YellowInRow(p, 3) > 50; }, 3000));
    EndFromMenu(XK_Return);
  }
}

TEST_F(RealProgram, APaintShowsTheCurrentSceneOverTheWholeWindow) {
  Launch(ZC_TEST_BASE_DIR);
  ASSERT_TRUE(WaitFor([](const auto& px) { return YellowInRow(px, 0) > 50; }, 10000));
  xs::Pause(500);
  const auto menu = Shot();

  // A game, then Escape: the new menu is current but not drawn yet, so the
  // window still shows the game's last frame.
  m_x.Tap(XK_Down);
  m_x.Tap(XK_space);
  ASSERT_TRUE(WaitFor([](const auto& p) { return xs::Count(p, kW, 100, 200, 500, 280, xs::IsYellow) > 100; }, 15000))
      << "no stage title";
  m_x.Tap(XK_Escape);
  xs::Pause(2000);
  ASSERT_GT(xs::Count(Shot(), kW, 100, 200, 500, 280, xs::IsYellow), 100) << "the game's frame should still be up";

  // The system repaints a part of it: the whole window becomes the menu.
  m_x.ExposePart(m_win, 250, 330, 200, 120);
  const auto differing = [&menu](const std::vector<std::uint32_t>& p) {
    int n = 0;
    for (size_t i = 0; i < p.size() && i < menu.size(); ++i) n += p[i] != menu[i];
    return n;
  };
  const bool whole = WaitFor([&](const auto& p) { return differing(p) == 0; }, 3000);
  const auto after = Shot();
  if (!whole) xs::SavePpm((m_tmp.parent_path() / "zc-gui-patchwork.ppm").string(), after, kW, kH);
  EXPECT_TRUE(whole) << differing(after) << " pixels differ from the menu";
  EndFromMenu();
}

}  // namespace

namespace {

TEST(NoDisplay, SaysSoInOneLineAndFails) {
  const fs::path tmp = TempDir("nodisplay");
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(ZC_TEST_BASE_DIR) + "/ZorvexC' > '" +
                          (tmp / "out").string() + "' 2> '" + (tmp / "err").string() + "'";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  std::ifstream err(tmp / "err");
  std::string line, rest;
  std::getline(err, line);
  EXPECT_NE(line.find("no graphical session"), std::string::npos) << line;
  EXPECT_FALSE(std::getline(err, rest)) << "more than one line: " << rest;
  fs::remove_all(tmp);
}

}  // namespace

namespace {

// The leftmost column with a lit pixel in the fighter's rows, or -1.
int FighterLeft(const std::vector<std::uint32_t>& px) {
  for (int x = 0; x < kW; ++x)
    for (int y = kH - 70; y < kH - 8; ++y)
      if (px[static_cast<size_t>(y) * kW + x] != 0) return x;
  return -1;
}

TEST_F(RealProgram, PlayingTheGameFiresTheLaserAndMovesTheFighter) {
  Launch(ZC_TEST_BASE_DIR);
  ASSERT_TRUE(WaitFor([](const auto& px) { return YellowInRow(px, 0) > 50; }, 10000));
  m_x.Tap(XK_Down);
  m_x.Tap(XK_space);  // "Game"
  // The stage begins eight seconds after its announcement: the fighter
  // appears at the bottom, in the middle.
  ASSERT_TRUE(WaitFor([](const auto& p) { return xs::Count(p, kW, 0, 10, 400, 80, xs::IsWhite) == 0; }, 10000));
  ASSERT_TRUE(WaitFor([](const auto& p) { return FighterLeft(p) > 0; }, 20000)) << "no fighter";
  auto before = Shot();
  if (const char* dump = std::getenv("ZC_GUI_DUMP")) xs::SavePpm(dump, before, kW, kH);
  const int left = FighterLeft(before);
  EXPECT_NEAR(left, kW / 2 - 40, 40);
  EXPECT_EQ(xs::Count(before, kW, 0, 150, kW, 350, xs::IsYellow), 0);

  // Space fires on release: a yellow band above the fighter, for half a second.
  m_x.Tap(XK_space);
  bool laser = false;
  for (int i = 0; i < 40 && !laser; ++i) {
    const auto p = Shot();
    laser = xs::Count(p, kW, left - 30, 150, left + 100, 350, xs::IsYellow) > 5000;
    if (!laser) xs::Pause(20);
  }
  EXPECT_TRUE(laser) << "no laser band";

  // An arrow moves the fighter twice per press: once on the way down, once
  // on the way up.
  m_x.Tap(XK_Right);
  EXPECT_TRUE(WaitFor([left](const auto& p) { return FighterLeft(p) == left + 20; }, 3000))
      << "fighter at " << FighterLeft(Shot()) << ", was " << left;
  m_x.Tap(XK_Left);
  EXPECT_TRUE(WaitFor([left](const auto& p) { return FighterLeft(p) == left; }, 3000));

  BackToMenu();
  EndFromMenu();
}

}  // namespace

namespace {

TEST_F(RealProgram, TerminationSignalEndsLikeEnd) {
  Launch(ZC_TEST_BASE_DIR);
  ASSERT_TRUE(WaitFor([](const auto& px) { return YellowInRow(px, 0) > 50; }, 10000));
  kill(m_prog.pid, SIGTERM);
  EXPECT_EQ(m_prog.Wait(10000), 0);
  EXPECT_TRUE(fs::exists(m_tmp / "config" / "wexco" / "ZorvexC" / "profile.ini"));
}

// A box the menu shows from inside its key handler (a voice it cannot play)
// keeps the window's events going while it is up. Choosing "Game" or "End"
// then must wait for the box: the game starts, or the program ends, once
// it is closed, and nothing is pulled from under the handler.
TEST_F(RealProgram, AChosenItemWhoseVoiceIsRefusedWaitsForTheBox) {
  Launch(BaseWithStereoVoices({"game.zsd"}));
  ASSERT_TRUE(WaitFor([](const auto& px) { return YellowInRow(px, 0) > 50; }, 10000));
  m_x.Tap(XK_Down);
  Window box = WaitForBox(10000);
  ASSERT_NE(box, 0u) << "no box for the refused voice";
  CloseBox(box);
  m_x.Tap(XK_space);
  box = WaitForBox(10000);
  ASSERT_NE(box, 0u) << "no box when the item is chosen";
  xs::Pause(800);  // several heartbeats while the box is up
  CloseBox(box);
  EXPECT_TRUE(WaitForStageTitle()) << "no stage title";
  ASSERT_TRUE(m_prog.Running()) << "the program ended";
  m_x.Tap(XK_Escape);
  xs::Pause(1500);
  kill(m_prog.pid, SIGTERM);
  EXPECT_EQ(m_prog.Wait(10000), 0);
}

TEST_F(RealProgram, EndWhoseVoiceIsRefusedClosesOnceTheBoxIsGone) {
  Launch(BaseWithStereoVoices({"end.zsd"}));
  ASSERT_TRUE(WaitFor([](const auto& px) { return YellowInRow(px, 0) > 50; }, 10000));
  for (int i = 0; i < 6; ++i) m_x.Tap(XK_Down);
  Window box = WaitForBox(10000);
  ASSERT_NE(box, 0u) << "no box for the refused voice";
  CloseBox(box);
  m_x.Tap(XK_space);
  box = WaitForBox(10000);
  ASSERT_NE(box, 0u) << "no box when End is chosen";
  xs::Pause(800);
  EXPECT_TRUE(m_prog.Running()) << "the program ended under the box";
  CloseBox(box);
  EXPECT_EQ(m_prog.Wait(10000), 0);
  EXPECT_TRUE(fs::exists(m_tmp / "config" / "wexco" / "ZorvexC" / "profile.ini"));
}

}  // namespace
