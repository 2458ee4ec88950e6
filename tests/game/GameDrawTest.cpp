#include <unistd.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cstdio>
#include <filesystem>

#include "tests/game/GameFixture.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kGreen = RGB(0, 200, 0);      // the test UFO
constexpr COLORREF kBlue = RGB(0, 0, 255);       // the test fighter
constexpr COLORREF kWhite = RGB(255, 255, 255);  // the test missile
constexpr COLORREF kOrange = RGB(255, 128, 0);   // the test explosion
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kPink = RGB(255, 200, 200);
constexpr COLORREF kRed = RGB(255, 0, 0);

// The window's pixels after a frame, read in one go.
class Frame {
 public:
  explicit Frame(const plat::OffscreenWnd& wnd) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zc_frame_" + std::to_string(::getpid()) + ".png")).string();
    EXPECT_TRUE(wnd.SavePng(path));
    wxLogNull quiet;
    m_img.LoadFile(path, wxBITMAP_TYPE_PNG);
    std::remove(path.c_str());
  }
  COLORREF At(int x, int y) const { return RGB(m_img.GetRed(x, y), m_img.GetGreen(x, y), m_img.GetBlue(x, y)); }
  int Count(int l, int t, int r, int b, COLORREF c) const {
    int n = 0;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) n += At(x, y) == c;
    return n;
  }

 private:
  wxImage m_img;
};

class DrawTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    if (!plat::InitGui()) GTEST_SKIP() << "no display";
  }

  CUfo& AddUfo(int x, int y) {
    game->m_nUfoPerStage = 100;
    game->SpawnUfo(true);
    CUfo& u = *game->m_arrUfo.back();
    u.m_x = x;
    u.m_y = y;
    return u;
  }

  // A stage in play with nothing in the air.
  CSceenGame& EmptyStage() {
    CSceenGame& g = PlayingGame();
    g.m_arrUfo.clear();
    return g;
  }
};

}  // namespace

TEST_F(DrawTest, ObjectsShowOnlyWhileAStageOrTheTutorialIsPlayed) {
  struct Case {
    int phase;
    bool objects;
  };
  for (const Case& c :
       {Case{PHASE_PLAY, true}, Case{PHASE_LOST, true}, Case{PHASE_GAMEOVER, true}, Case{PHASE_TUTORIAL, true},
        Case{PHASE_ANNOUNCE, false}, Case{PHASE_FINAL, false}, Case{PHASE_NONE, false}}) {
    SCOPED_TRACE(c.phase);
    clock.Set(kStart);
    CSceenGame& g = EmptyStage();
    AddUfo(100, 300);
    g.OnKeyUp(VK_SPACE);
    g.m_nPhase = c.phase;
    g.m_strMessage1 = "STAGE 3 ";
    g.Draw();
    const Frame f(wnd);
    EXPECT_EQ(f.At(0, 0), kBlack);
    EXPECT_EQ(f.At(gt::kWidth - 1, gt::kHeight / 2), kBlack);
    EXPECT_EQ(f.At(gt::kWidth / 2, gt::kHeight - 1), kBlack);
    EXPECT_EQ(f.At(120, 310) == kGreen, c.objects);
    EXPECT_EQ(f.At(g.FighterCenter(), 100) == kYellow, c.objects);
    EXPECT_EQ(f.At(g.m_Fighter.m_x + 5, g.m_Fighter.m_y + 5) == kBlue, c.objects);
    EXPECT_GT(f.Count(100, 200, 500, 280, kYellow), 100);  // the title, always
    EXPECT_EQ(g.m_Lazer.m_nState, 1);                      // only a drawn beam can be ended by a frame
    game.reset();
  }
}

TEST_F(DrawTest, SpritesLeaveOutBlackButTheFighterCoversWhatIsBehind) {
  CSceenGame& g = EmptyStage();
  AddUfo(100, 100);
  AddUfo(110, 105);  // its black corner lies on the first UFO
  CFighter& ft = g.m_Fighter;
  AddUfo(ft.m_x - 6, ft.m_y - 5);  // the fighter's black corner lies on it
  g.Draw();
  const Frame f(wnd);
  EXPECT_EQ(f.At(100, 100), kBlack);  // the field behind the first UFO's corner
  EXPECT_EQ(f.At(101, 100), kGreen);
  EXPECT_EQ(f.At(110, 105), kGreen);  // the first UFO shows through the second's
  EXPECT_EQ(f.At(149, 124), kGreen);
  EXPECT_EQ(f.At(150, 124), kBlack);
  EXPECT_EQ(f.At(ft.m_x, ft.m_y), kBlack);  // drawn black over the UFO
  EXPECT_EQ(f.At(ft.m_x + 1, ft.m_y), kBlue);
  EXPECT_EQ(f.At(ft.m_x + 39, ft.m_y + 19), kBlue);
  EXPECT_EQ(f.At(ft.m_x - 1, ft.m_y), kGreen);
}

TEST_F(DrawTest, AMissileIsDrawnHalfItsSizeRightAndDownOfWhereItHits) {
  CSceenGame& g = EmptyStage();
  g.FireMissile(205, 200);  // its rectangle: 200..210 x 200..220
  ASSERT_EQ(g.m_arrMisile[0]->m_x, 200);
  g.Draw();
  const Frame f(wnd);
  EXPECT_EQ(f.Count(200, 200, 205, 230, kWhite), 0);
  EXPECT_EQ(f.At(205, 210), kBlack);  // the sprite's keyed-out corner
  EXPECT_EQ(f.At(206, 210), kWhite);
  EXPECT_EQ(f.At(214, 229), kWhite);
  EXPECT_EQ(f.At(215, 229), kBlack);
  EXPECT_EQ(f.At(214, 230), kBlack);
}

TEST_F(DrawTest, ExplosionsGrowFromTheObjectsCentreFrameByFrame) {
  CSceenGame& g = EmptyStage();
  CUfo& u = AddUfo(300, 300);  // centre (320, 310)
  u.m_nState = kObjExploding;
  u.m_nFrame = 20;
  g.FireMissile(505, 100);  // centre (505, 110)
  g.m_arrMisile[0]->m_nState = kObjExploding;
  g.m_arrMisile[0]->m_nFrame = 1;
  g.Draw();
  const Frame f(wnd);
  // Frame 20 of a 100 x 100 explosion: 40 x 40.
  EXPECT_EQ(f.Count(320, 310, 360, 350, kOrange), 40 * 40);
  EXPECT_EQ(f.Count(300, 300, 400, 400, kOrange), 40 * 40);
  EXPECT_EQ(f.Count(300, 300, 400, 400, kGreen), 0);
  // Frame 1: 2 x 2.
  EXPECT_EQ(f.Count(505, 110, 507, 112, kOrange), 4);
  EXPECT_EQ(f.Count(495, 95, 520, 130, kOrange), 4);
}

TEST_F(DrawTest, LaserAndBarrierBandsUntilTheirTimeIsOver) {
  REQUIRE_SOUND();
  CSceenGame& g = EmptyStage();
  const DWORD t0 = clock.m_now;
  g.OnKeyUp(VK_SPACE);  // beam 341..390 x 50..529
  g.OnKeyUp(0x5A);      // band 0..1463 x 427..436
  g.Draw();
  {
    const Frame f(wnd);
    EXPECT_EQ(f.At(341, 300), kYellow);
    EXPECT_EQ(f.At(390, 50), kYellow);
    EXPECT_EQ(f.At(391, 300), kBlack);
    EXPECT_EQ(f.At(366, 49), kBlack);
    EXPECT_EQ(f.At(366, 529), kYellow);
    EXPECT_EQ(f.At(366, 530), kBlack);
    EXPECT_EQ(f.At(0, 427), kPink);
    EXPECT_EQ(f.At(366, 430), kPink);  // the band is drawn over the beam
    EXPECT_EQ(f.At(gt::kWidth - 1, 436), kPink);
    EXPECT_EQ(f.At(100, 437), kBlack);
  }
  clock.Set(t0 + 500);  // the frame ends the shot, whatever the tick knows
  g.Draw();
  {
    const Frame f(wnd);
    EXPECT_EQ(f.Count(0, 0, gt::kWidth, gt::kHeight, kYellow), 0);
    EXPECT_EQ(f.At(100, 430), kPink);
  }
  EXPECT_EQ(g.m_Lazer.m_nState, 0);
  EXPECT_FALSE(gt::IsPlaying(g.m_Lazer.m_SoundPlay, g.m_Lazer.m_nLazer1Sound));
  clock.Set(t0 + 3000);
  g.Draw();
  EXPECT_EQ(Frame(wnd).Count(0, 400, gt::kWidth, 450, kPink), 0);
  EXPECT_EQ(g.m_Baria.m_nState, 0);
  EXPECT_FALSE(gt::IsPlaying(g.m_Baria.m_SoundPlay, g.m_Baria.m_nBariaSound));
}

TEST_F(DrawTest, TextsSitOnTheirOwnBlackBoxesAboveEverything) {
  CSceenGame& g = EmptyStage();
  AddUfo(10, 10);  // under the first line
  g.SetLines("SCORE 10", "SCORE 20", "SCORE 30");
  g.m_strMessage1 = "STAGE 2 ";
  g.m_strMessage2 = "Get Wide Lazer";
  g.Draw();
  const Frame f(wnd);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const int top = 10 + 50 * i;
    EXPECT_GT(f.Count(10, top, 200, top + 40, kRed), 50);
    EXPECT_EQ(f.Count(10, top - 10, 200, top, kRed), 0);  // nothing above its row
  }
  EXPECT_EQ(f.Count(0, 0, 10, gt::kHeight, kRed), 0);
  // The UFO behind the first line shows only below its text box.
  EXPECT_EQ(f.Count(10, 10, 50, 25, kGreen), 0);
  EXPECT_GT(f.Count(100, 200, 500, 280, kYellow), 100);
  EXPECT_EQ(f.Count(0, 150, 100, 300, kYellow), 0);
  EXPECT_GT(f.Count(100, 500, 600, gt::kHeight, kYellow), 100);
}
