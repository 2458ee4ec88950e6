// The real program with damaged sprite files, in a real window: the game is
// played, nothing but the game's own window ever shows, and the program
// ends normally.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Before the X headers, whose macros the toolkit's headers do not expect.
#include "tests/image/ImageFiles.h"
#include "tests/gui/XSession.h"
#include "tests/shell/TestFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 732;
constexpr int kH = 570;

// Something not black in the fighter's band at the bottom of the field.
bool FighterShown(const std::vector<std::uint32_t>& px) {
  return xs::Count(px, kW, 0, kH - 70, kW, kH - 8, [](std::uint32_t p) { return p != 0; }) > 0;
}

}  // namespace

TEST(DamagedSprites, GameIsPlayedWithNoDialogAndEndsCleanly) {
  xs::Display x;
  ASSERT_TRUE(x.ok()) << "needs an X display (run under xvfb-run -a)";
  const fs::path tmp = testfiles::MakeTempDir("images");
  const fs::path base = tmp / "base";
  const fs::path shipped(ZC_TEST_BASE_DIR);
  fs::create_directories(base / "image");
  fs::create_directory_symlink(shipped / "sound", base / "sound");
  // The fighter stays the real one, so that a drawn frame can be seen.
  fs::copy_file(shipped / "image" / "Fighter.zim", base / "image" / "Fighter.zim");
  testimg::Write(base / "image" / "UFO.zim", testimg::Jpeg(65500, 1));
  testimg::Write(base / "image" / "misile.zim", testimg::Gif(37176, 28));
  testimg::Write(base / "image" / "Explosion.zim", testimg::Bmp(0, 0));
  std::ofstream(tmp / "alsoft.conf") << "[general]\ndrivers = wave\n[wave]\nfile = " << (tmp / "out.wav").string()
                                     << "\n";

  xs::Program prog;
  ASSERT_TRUE(prog.Start((shipped / "ZorvexC").string(), base.string(),
                         {"XDG_CONFIG_HOME=" + (tmp / "config").string(), "ALSOFT_DRIVERS=wave",
                          "ALSOFT_CONF=" + (tmp / "alsoft.conf").string(), "ZORVEX_SCORE_SERVER=http://127.0.0.1:9"}));
  const Window win = x.FindWindow(prog.pid, 15000);
  ASSERT_NE(win, 0u) << "no window appeared";
  x.Focus(win);
  auto shot = [&] { return x.Grab(win, kW, kH); };
  auto waitFor = [&](const std::function<bool(const std::vector<std::uint32_t>&)>& pred, int ms) {
    for (int waited = 0; waited < ms; waited += 100) {
      if (pred(shot())) return true;
      xs::Pause(100);
    }
    return false;
  };
  auto menuShown = [](const std::vector<std::uint32_t>& p) {
    return xs::Count(p, kW, 0, 10, 400, 80, xs::IsYellow) > 50;
  };

  ASSERT_TRUE(waitFor(menuShown, 10000));
  x.Tap(XK_Down);
  x.Tap(XK_space);  // "Game": the sprites are loaded now
  // The menu goes, the stage is announced and then begins: its frames show
  // the fighter while the UFOs fly.
  ASSERT_TRUE(waitFor([](const auto& p) { return xs::Count(p, kW, 0, 10, 400, 80, xs::IsWhite) == 0; }, 10000));
  EXPECT_TRUE(waitFor(FighterShown, 20000)) << "no frame of play was drawn";
  xs::Pause(1500);  // some frames of play
  EXPECT_EQ(x.MappedWindows(prog.pid).size(), 1u) << "a dialog appeared";

  x.Tap(XK_Escape);
  xs::Pause(1500);
  x.Tap(XK_Up);
  ASSERT_TRUE(waitFor(menuShown, 15000));
  for (int i = 0; i < 6; ++i) x.Tap(XK_Down);
  x.Tap(XK_space);  // "End"
  EXPECT_EQ(prog.Wait(10000), 0);
  fs::remove_all(tmp);
}
