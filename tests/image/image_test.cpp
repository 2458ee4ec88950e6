/*
 * Checks what CImage::Load makes of files on disk by writing them to a scratch folder and loading
 * them back. wxImage encodes the pictures, and the expected pixels are spelled out by hand as
 * 0xRRGGBB numbers. The fixture has to register the image handlers before Save can encode
 * anything. The failure test also swaps the process-wide wx log target, so it must put the old one
 * back before it deletes its own.
 */
#include <gtest/gtest.h>
#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/Image.h"

namespace fs = std::filesystem;

namespace {

class ImageLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler list belongs to the process while this runs before each test, so handlers may
    // already be registered; wx messages are muted until this scope ends.
    wxLogNull quiet;
    wxInitAllImageHandlers();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP)) wxImage::AddHandler(new wxBMPHandler);
    dir = fs::temp_directory_path() / ("zc_image_test_" + std::to_string(::getpid()));
    fs::create_directories(dir / "image");
  }
  void TearDown() override { fs::remove_all(dir); }

  // A 3 x 2 picture with a colour per pixel, one of them black.
  static wxImage Sample() {
    wxImage img(3, 2, false);
    const unsigned char px[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}, {10, 20, 30}, {255, 255, 255}};
    // Row by row: i = 4 lands at (1, 1) with 10, 20, 30, which a loaded picture must report as
    // 0x0A141E.
    for (int i = 0; i < 6; ++i) img.SetRGB(i % 3, i / 3, px[i][0], px[i][1], px[i][2]);
    return img;
  }

  // The type alone picks the encoding; the name's extension has no say, so a PNG can be stored as
  // UFO.zim.
  std::string Save(const wxImage& img, wxBitmapType type, const std::string& name) {
    const fs::path p = dir / "image" / name;
    EXPECT_TRUE(img.SaveFile(p.string(), type));
    return p.string();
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

}  // namespace

TEST_F(ImageLoadTest, LoadsByContentWhateverTheName) {
  struct Case {
    wxBitmapType type;
    const char* name;
  };
  for (const Case& c : {Case{wxBITMAP_TYPE_PNG, "UFO.zim"}, Case{wxBITMAP_TYPE_BMP, "Fighter.zim"}}) {
    SCOPED_TRACE(c.name);
    Save(Sample(), c.type, c.name);
    CImage img;
    // Written the way the game writes asset names.
    const std::string written = dir.string() + "\\image\\" + c.name;
    // A backslash is an ordinary file name character on Linux, so S_OK here also shows that Load
    // turns it into a folder separator.
    ASSERT_EQ(img.Load(written), S_OK);
    EXPECT_FALSE(img.IsNull());
    ASSERT_EQ(img.GetWidth(), 3);
    ASSERT_EQ(img.GetHeight(), 2);
    const plat::Bitmap& b = img.GetBitmap();
    EXPECT_EQ(b.at(0, 0), 0xFF0000u);
    EXPECT_EQ(b.at(1, 0), 0x00FF00u);
    EXPECT_EQ(b.at(2, 0), 0x0000FFu);
    EXPECT_EQ(b.at(0, 1), 0x000000u);
    EXPECT_EQ(b.at(1, 1), 0x0A141Eu);
    EXPECT_EQ(b.at(2, 1), 0xFFFFFFu);
  }
}

TEST_F(ImageLoadTest, SeeThroughPixelsBecomeTheBlackKey) {
  wxImage img = Sample();
  // Creates the alpha channel, which must exist before single pixels can be given a value.
  img.SetAlpha();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) img.SetAlpha(x, y, 255);
  img.SetAlpha(2, 1, 0);  // the white pixel is fully transparent
  Save(img, wxBITMAP_TYPE_PNG, "misile.zim");
  CImage loaded;
  ASSERT_EQ(loaded.Load((dir / "image" / "misile.zim").string()), S_OK);
  EXPECT_EQ(loaded.GetBitmap().at(2, 1), 0u);
  EXPECT_EQ(loaded.GetBitmap().at(0, 0), 0xFF0000u);
}

TEST_F(ImageLoadTest, AnythingUnreadableLeavesItEmptyAndSilent) {
  // A PNG cut short, bytes that are no picture at all, and no file.
  const std::string good = Save(Sample(), wxBITMAP_TYPE_PNG, "good.zim");
  std::string png;
  {
    std::ifstream in(good, std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before Load
  // reads them. Half the file still starts with the PNG signature.
  std::ofstream(dir / "image" / "cut.zim", std::ios::binary) << png.substr(0, png.size() / 2);
  std::ofstream(dir / "image" / "junk.zim", std::ios::binary) << "this is not a picture";

  auto* log = new CountingLog;
  wxLog* old = wxLog::SetActiveTarget(log);
  for (const char* name : {"cut.zim", "junk.zim", "missing.zim"}) {
    SCOPED_TRACE(name);
    CImage img;
    ASSERT_EQ(img.Load(good), S_OK);  // a failed load also drops what was there
    EXPECT_EQ(img.Load((dir / "image" / name).string()), E_FAIL);
    EXPECT_TRUE(img.IsNull());
    EXPECT_EQ(img.GetWidth(), 0);
    EXPECT_EQ(img.GetHeight(), 0);
  }
  // wx must not keep a pointer to the counter once it is deleted below.
  wxLog::SetActiveTarget(old);
  EXPECT_EQ(log->count, 0);
  delete log;
}
