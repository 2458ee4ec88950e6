// A game whose sprite files were replaced by pictures no sprite can be: the
// game starts, and its frames draw without the bad sprite, as they would
// without the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

#include "image/Image.h"
#include "tests/game/GameFixture.h"
#include "tests/image/ImageFiles.h"

namespace {

constexpr COLORREF kGreen = gt::kUfoColour;
constexpr COLORREF kBlue = gt::kFighterColour;
constexpr COLORREF kWhite = gt::kMisileColour;
constexpr COLORREF kOrange = gt::kExplosionColour;

class HostileSpriteTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    if (!plat::InitGui()) GTEST_SKIP() << "no display";
  }

  // The pixels of the window's last frame, read back through the game's own
  // loader.
  plat::Bitmap Frame() const {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zc_hostile_frame_" + std::to_string(::getpid()) + ".png")).string();
    EXPECT_TRUE(wnd.SavePng(path));
    CImage frame;
    EXPECT_EQ(frame.Load(path), S_OK);
    std::filesystem::remove(path);
    return frame.GetBitmap();
  }

  static int Count(const plat::Bitmap& frame, COLORREF c) {
    const auto want = static_cast<std::uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    int n = 0;
    for (std::uint32_t p : frame.pixels) n += p == want;
    return n;
  }
};

}  // namespace

TEST_F(HostileSpriteTest, FirstFramesDrawWithoutTheBadSprite) {
  std::string gif = testimg::Gif(2, 2);
  gif[gif.size() - 7] = 12;  // a code size no GIF may have
  struct Case {
    const char* sprite;
    std::string bytes;
    COLORREF colour;  // what the sprite's test picture would have shown
  };
  const std::vector<Case> cases = {
      {"UFO.zim", testimg::Jpeg(65500, 1), kGreen},    {"misile.zim", testimg::Gif(37176, 28), kWhite},
      {"Fighter.zim", testimg::Gif(37176, 28), kBlue}, {"Explosion.zim", gif, kOrange},
      {"Fighter.zim", testimg::Bmp(0, 0), kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sprite);
    gt::TestAssets assets;
    testimg::Write(std::filesystem::path(assets.dir) / "image" / c.sprite, c.bytes);
    game = std::make_unique<CSceenGame>();
    game->m_nMode = kGameModeGame;
    game->Start(&wnd, assets.dir);
    TickUntilPlaying();
    ASSERT_EQ(game->m_nPhase, PHASE_PLAY);

    // A UFO in flight, a falling missile and an exploding UFO, all in view
    // together with the fighter.
    game->m_nUfoPerStage = 100;
    game->SpawnUfo(true);
    game->m_arrUfo.back()->m_x = 100;
    game->m_arrUfo.back()->m_y = 100;
    game->SpawnUfo(true);
    game->m_arrUfo.back()->m_x = 300;
    game->m_arrUfo.back()->m_y = 100;
    game->m_arrUfo.back()->m_nState = kObjExploding;
    game->m_arrUfo.back()->m_nFrame = 10;
    game->FireMissile(505, 200);
    game->Draw();
    Tick();
    game->Draw();

    const plat::Bitmap frame = Frame();
    ASSERT_EQ(frame.width, gt::kWidth);
    EXPECT_EQ(Count(frame, c.colour), 0);
    EXPECT_EQ(frame.at(gt::kWidth - 1, gt::kHeight / 2), 0u);  // the black field
    // The other sprites are still there.
    for (COLORREF other : {kGreen, kBlue, kWhite, kOrange}) {
      if (other != c.colour) {
        EXPECT_GT(Count(frame, other), 0) << std::hex << other;
      }
    }
    game.reset();
  }
}
