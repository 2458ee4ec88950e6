#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/log.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/Image.h"
#include "image/PngDecode.h"
#include "tests/image/ImageFiles.h"
#include "tests/image/TrailingDataPng.h"

namespace fs = std::filesystem;
using testimg::Rgba;

namespace {

class ImageLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zc_image_test_" + std::to_string(::getpid()));
    fs::create_directories(dir / "image");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Put(const std::string& name, const std::string& bytes) {
    testimg::Write(dir / "image" / name, bytes);
    return (dir / "image" / name).string();
  }

  fs::path dir;
};

// Counts what the toolkit would have shown in its error log.
class CountingLog : public wxLog {
 public:
  int count = 0;

 protected:
  void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++count; }
};

// 3 x 2: red, green, blue / black, a dark blue-grey, and a white pixel that
// is fully transparent.
const std::vector<Rgba> kColour = {{255, 0, 0, 255}, {0, 255, 0, 255},  {0, 0, 255, 255},
                                   {0, 0, 0, 255},   {10, 20, 30, 255}, {255, 255, 255, 0}};
// 3 x 2 greys, the last fully transparent.
const std::vector<Rgba> kGrey = {{0, 0, 0, 255},       {40, 40, 40, 255},    {128, 128, 128, 255},
                                 {200, 200, 200, 255}, {255, 255, 255, 255}, {90, 90, 90, 0}};

std::vector<std::uint32_t> Expected(const std::vector<Rgba>& px, bool keepsAlpha) {
  std::vector<std::uint32_t> v;
  for (const Rgba& p : px)
    v.push_back(keepsAlpha && p.a == 0 ? 0u : (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b);
  return v;
}

// A picture's pixel data inflates to no more than the picture needs: what
// follows it in the stream (a gigabyte of zeros in a file of about a
// megabyte) is never inflated, and a header whose pixels would inflate past
// the cap is refused before any of them is. The bytes the decoder took in
// show it: a few kilobytes past the pixel data at most.
TEST(PngDecode, InflatesNoMoreThanThePictureNeeds) {
  const auto decode = [](const std::string& file, plat::Bitmap& bmp, std::size_t& read) {
    return img::DecodePng(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), bmp, &read);
  };
  {
    const std::string file = testimg::PngWithTrailingZeros(16, 8, 1024);
    ASSERT_LT(file.size(), 2u << 20);
    plat::Bitmap bmp;
    std::size_t read = 0;
    ASSERT_TRUE(decode(file, bmp, read));
    ASSERT_EQ(bmp.width, 16);
    ASSERT_EQ(bmp.height, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) EXPECT_EQ(bmp.at(x, y), (std::uint32_t(x) << 16) | (std::uint32_t(y) << 8) | 7u);
    EXPECT_LT(read, 16u << 10) << "of " << file.size();
  }
  {
    // 4096 x 4096 in 16-bit RGBA: a whole, sound, all-black picture whose
    // pixel data inflates to 128 MiB.
    const std::size_t rawBytes = std::size_t{img::kMaxSide} * (1 + std::size_t{img::kMaxSide} * 8);
    ASSERT_GT(rawBytes, img::kMaxInflatedBytes);
    const std::string file = testimg::PngOfStream(img::kMaxSide, img::kMaxSide, 16, 6, "", rawBytes);
    plat::Bitmap bmp;
    std::size_t read = 0;
    EXPECT_FALSE(decode(file, bmp, read));
    EXPECT_TRUE(bmp.pixels.empty());
    EXPECT_LT(read, 16u << 10) << "of " << file.size();
  }
}

}  // namespace

TEST_F(ImageLoadTest, EveryPngLayoutLoadsWithSeeThroughPixelsAsTheBlackKey) {
  struct Case {
    const char* name;
    int colour;
    int depth;
    bool interlaced;
    bool grey;
    bool alpha;  // the layout carries transparency
  };
  for (const Case& c : {
           Case{"rgb", PNG_COLOR_TYPE_RGB, 8, false, false, false},
           Case{"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, true},
           Case{"rgba 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, true},
           Case{"rgb 16-bit interlaced", PNG_COLOR_TYPE_RGB, 16, true, false, false},
           Case{"rgba interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, true},
           Case{"palette with tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, false, true},
           Case{"4-bit palette", PNG_COLOR_TYPE_PALETTE, 4, false, false, true},
           Case{"grey", PNG_COLOR_TYPE_GRAY, 8, false, true, false},
           Case{"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, true, true},
       }) {
    SCOPED_TRACE(c.name);
    const std::vector<Rgba>& src = c.grey ? kGrey : kColour;
    const std::string bytes = testimg::Png(src, 3, 2, c.colour, c.depth, c.interlaced);
    ASSERT_FALSE(bytes.empty());
    Put("UFO.zim", bytes);
    CImage img;
    // Written the way the game writes asset names.
    ASSERT_EQ(img.Load(dir.string() + "\\image\\UFO.zim"), S_OK);
    ASSERT_FALSE(img.IsNull());
    ASSERT_EQ(img.GetWidth(), 3);
    ASSERT_EQ(img.GetHeight(), 2);
    EXPECT_EQ(img.GetBitmap().pixels, Expected(src, c.alpha));
  }
}

TEST_F(ImageLoadTest, SizesUpToTheCapLoad) {
  for (auto [w, h] : {std::pair{img::kMaxSide, 2}, std::pair{2, img::kMaxSide}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    std::vector<Rgba> px(static_cast<size_t>(w) * h, Rgba{1, 2, 3, 255});
    px.back() = Rgba{9, 8, 7, 255};
    CImage img;
    ASSERT_EQ(img.Load(Put("big.zim", testimg::Png(px, w, h, PNG_COLOR_TYPE_RGB, 8, false))), S_OK);
    EXPECT_EQ(img.GetWidth(), w);
    EXPECT_EQ(img.GetHeight(), h);
    EXPECT_EQ(img.GetBitmap().at(w - 1, h - 1), 0x090807u);
  }
}

TEST_F(ImageLoadTest, AnythingButASoundPngLeavesItEmptyAndSilent) {
  const std::string good = testimg::Png(kColour, 3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, false);
  std::string flipped = good;
  flipped[flipped.size() - 20] ^= 0x40;  // inside the pixel data: its CRC no longer holds
  const std::string iend = testimg::Chunk("IEND", "");
  // Deflate data that is not deflate, under a correct CRC.
  const std::string garbage = testimg::PngClaiming(3, 2, "\x78\x9c\xff\xff\xff\xff\xff\xff");
  // A single zlib-compressed byte for a 3 x 2 picture that needs 20.
  const std::string shortData = testimg::PngClaiming(3, 2, std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
  std::string gif = testimg::Gif(2, 2);
  gif[gif.size() - 7] = 12;  // a code size no GIF may have

  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"a 65500 x 1 JPEG", testimg::Jpeg(65500, 1)},
      {"a 37176 x 28 GIF", testimg::Gif(37176, 28)},
      {"a mutated GIF", gif},
      {"a 0 x 0 BMP", testimg::Bmp(0, 0)},
      {"a plain 2 x 2 GIF", testimg::Gif(2, 2)},
      {"a PNG cut in half", good.substr(0, good.size() / 2)},
      {"a PNG cut before its end", good.substr(0, good.size() - iend.size())},
      {"a PNG with a flipped bit", flipped},
      {"a PNG whose pixel data is not deflate", garbage},
      {"a PNG with too little pixel data", shortData},
      {"a PNG of 0 x 0", testimg::PngClaiming(0, 0)},
      {"a PNG one pixel too wide", testimg::PngClaiming(img::kMaxSide + 1, 1)},
      {"a PNG one pixel too high", testimg::PngClaiming(1, img::kMaxSide + 1)},
      {"a PNG of 65500 x 1", testimg::PngClaiming(65500, 1)},
      {"a PNG of 2^31 x 2^31", testimg::PngClaiming(0x80000000u, 0x80000000u)},
      {"just the PNG signature", testimg::kPngSignature},
      {"an empty file", ""},
      {"text", "this is not a picture"},
  };

  auto* log = new CountingLog;
  wxLog* old = wxLog::SetActiveTarget(log);
  const std::string goodPath = Put("good.zim", good);
  auto loadsEmpty = [&](const std::string& path) {
    CImage img;
    ASSERT_EQ(img.Load(goodPath), S_OK);  // a failed load also drops what was there
    EXPECT_EQ(img.Load(path), E_FAIL);
    EXPECT_TRUE(img.IsNull());
    EXPECT_EQ(img.GetWidth(), 0);
    EXPECT_EQ(img.GetHeight(), 0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadsEmpty(Put("Explosion.zim", c.bytes));
  }
  for (const char* name : {"missing.zim", ""}) {  // no file; a folder
    SCOPED_TRACE(name);
    loadsEmpty((dir / "image" / name).string());
  }
  // What would block or never end when read, and a file past the cap (sparse:
  // a real picture's start, then a hole).
  const std::filesystem::path fifo = dir / "image" / "fifo.zim", zero = dir / "image" / "zero.zim";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string big = Put("big.zim", good);
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(img::kMaxFileBytes) + 1), 0);
  for (const std::string& path : {fifo.string(), zero.string(), big}) {
    SCOPED_TRACE(path);
    loadsEmpty(path);
  }
  wxLog::SetActiveTarget(old);
  EXPECT_EQ(log->count, 0);
  delete log;
}
