// The drawing context on an off-screen window: what lands on which pixel.
#include <gtest/gtest.h>

#include "platform/Gdi.h"

namespace {

class Drawing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plat::InitGui()) << "needs a display (xvfb-run -a)"; }
};

plat::Bitmap TwoTone(int w, int h) {
  // Left half black (the key), right half green.
  plat::Bitmap b{w, h, std::vector<std::uint32_t>(static_cast<size_t>(w * h))};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.pixels[static_cast<size_t>(y * w + x)] = x < w / 2 ? 0x000000 : 0x00FF00;
  return b;
}

TEST_F(Drawing, RectanglesAndSprites) {
  plat::OffscreenWnd wnd(200, 100);
  CDC* dc = wnd.GetDC();
  dc->FillRect(RECT{0, 0, 200, 100}, CBrush(RGB(255, 0, 0)));
  dc->FillRect(RECT{10, 10, 20, 20}, CBrush(RGB(0, 0, 255)));
  const plat::Bitmap two = TwoTone(10, 10);
  dc->TransparentBlt(50, 10, 20, 20, two);  // scaled 2x, black left out
  dc->BitBlt(100, 10, two);                 // opaque: black drawn
  wnd.ReleaseDC(dc);

  EXPECT_EQ(wnd.GetPixel(10, 10), RGB(0, 0, 255));
  EXPECT_EQ(wnd.GetPixel(19, 19), RGB(0, 0, 255));
  EXPECT_EQ(wnd.GetPixel(20, 20), RGB(255, 0, 0));  // right and bottom edges excluded
  EXPECT_EQ(wnd.GetPixel(55, 15), RGB(255, 0, 0));  // keyed out: background shows
  EXPECT_EQ(wnd.GetPixel(65, 25), RGB(0, 255, 0));
  EXPECT_EQ(wnd.GetPixel(69, 29), RGB(0, 255, 0));
  EXPECT_EQ(wnd.GetPixel(70, 30), RGB(255, 0, 0));  // scaled to exactly 20 x 20
  EXPECT_EQ(wnd.GetPixel(102, 12), RGB(0, 0, 0));
  EXPECT_EQ(wnd.GetPixel(108, 12), RGB(0, 255, 0));
  EXPECT_EQ(wnd.GetPixel(110, 12), RGB(255, 0, 0));
}

TEST_F(Drawing, EachPictureAndSizeDrawsItsOwnPixelsWhateverWasDrawnBefore) {
  // Pictures are made ready for the screen once and kept: a second size, a
  // copy given other pixels and a picture given new ones by assignment must
  // each still show their own.
  plat::OffscreenWnd wnd(200, 60);
  CDC* dc = wnd.GetDC();
  dc->FillRect(RECT{0, 0, 200, 60}, CBrush(RGB(255, 0, 0)));
  plat::Bitmap a = TwoTone(10, 10);
  dc->TransparentBlt(0, 0, 10, 10, a);
  dc->TransparentBlt(20, 0, 20, 20, a);
  dc->BitBlt(50, 0, a);
  plat::Bitmap blue = a;
  for (std::uint32_t& p : blue.pixels)
    if (p) p = 0x0000FF;
  dc->TransparentBlt(70, 0, 10, 10, blue);
  dc->BitBlt(90, 0, blue);
  a = TwoTone(10, 10);
  for (std::uint32_t& p : a.pixels) p = p ? 0xFFFF00 : 0;
  dc->TransparentBlt(110, 0, 10, 10, a);
  dc->BitBlt(130, 0, a);
  wnd.ReleaseDC(dc);

  EXPECT_EQ(wnd.GetPixel(8, 8), RGB(0, 255, 0));
  EXPECT_EQ(wnd.GetPixel(38, 18), RGB(0, 255, 0));
  EXPECT_EQ(wnd.GetPixel(39, 19), RGB(0, 255, 0));
  EXPECT_EQ(wnd.GetPixel(40, 20), RGB(255, 0, 0));
  EXPECT_EQ(wnd.GetPixel(52, 2), RGB(0, 0, 0));
  EXPECT_EQ(wnd.GetPixel(78, 8), RGB(0, 0, 255));
  EXPECT_EQ(wnd.GetPixel(72, 2), RGB(255, 0, 0));
  EXPECT_EQ(wnd.GetPixel(98, 8), RGB(0, 0, 255));
  EXPECT_EQ(wnd.GetPixel(118, 8), RGB(255, 255, 0));
  EXPECT_EQ(wnd.GetPixel(138, 8), RGB(255, 255, 0));
  EXPECT_EQ(wnd.GetPixel(132, 2), RGB(0, 0, 0));
}

TEST_F(Drawing, TextSitsOnItsOwnBackgroundBoxFromItsTopLeft) {
  plat::OffscreenWnd wnd(300, 120);
  CDC* dc = wnd.GetDC();
  dc->FillRect(RECT{0, 0, 300, 120}, CBrush(RGB(0, 0, 255)));
  CFont font;
  font.CreatePointFont(200, "Arial");
  dc->SelectFont(&font);
  dc->SetBkColor(RGB(0, 0, 0));
  dc->SetTextColor(RGB(255, 0, 0));
  dc->TextOut(10, 10, "SCORE 10");
  wnd.ReleaseDC(dc);

  EXPECT_EQ(wnd.GetPixel(10, 10), RGB(0, 0, 0)) << "box starts at the given point";
  EXPECT_EQ(wnd.GetPixel(9, 9), RGB(0, 0, 255));
  EXPECT_EQ(wnd.GetPixel(5, 60), RGB(0, 0, 255)) << "nothing below the box";
  int red = 0;
  for (int y = 10; y < 45; ++y)
    for (int x = 10; x < 150; ++x)
      if (wnd.GetPixel(x, y) == RGB(255, 0, 0)) ++red;
  EXPECT_GT(red, 50) << "red glyphs";
}

}  // namespace
