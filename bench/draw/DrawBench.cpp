// The cost of drawing one whole game frame (732 x 570: UFOs, missiles,
// explosions, fighter, laser, barrier and all three texts) on an off-screen
// window, beside the floor: the same picture drawn with plain wxWidgets
// calls from bitmaps, brushes and fonts that were all made beforehand.
// Both draw into a memory context opened for the frame, as every paint does.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build-test/bench/draw_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>

#include "game/SceenGame.h"
#include "platform/Gdi.h"
#include "platform/Random.h"
#include "tests/game/GameTestSupport.h"

namespace {

// The recorder's client area, the off-screen window and the floor's bitmap all share this size;
// Differences compares them byte by byte and relies on it.
constexpr int kW = 732;
constexpr int kH = 570;

// A window whose context writes down what the scene draws, so the floor
// can draw exactly the same picture.
struct Op {
  enum Kind { kFill, kRectangle, kFont, kTextColor, kBkColor, kText, kSprite, kBlit };
  // The kind decides which fields count: rc and color for fills and rectangles, font or color for
  // the state changes, x, y and text for text, and x, y, w, h and bmp for pictures. The rest keep
  // their defaults.
  Kind kind = kFill;
  RECT rc{};
  COLORREF color = 0;
  const CFont* font = nullptr;
  int x = 0, y = 0, w = 0, h = 0;
  // Borrowed, like font: the op is usable only while the game that owns the picture lives.
  const plat::Bitmap* bmp = nullptr;
  std::string text;
};

class RecordingDC : public CDC {
 public:
  std::vector<Op> ops;
  // The comma makes this two assignments to one op: Add appends it, and ops.back() is still that
  // op.
  void FillRect(const RECT& rc, const CBrush& b) override { Add(Op::kFill).rc = rc, ops.back().color = b.m_color; }
  void Rectangle(const RECT& rc, const CBrush& b) override {
    Add(Op::kRectangle).rc = rc, ops.back().color = b.m_color;
  }
  void SelectFont(const CFont* f) override { Add(Op::kFont).font = f; }
  void SetTextColor(COLORREF c) override { Add(Op::kTextColor).color = c; }
  void SetBkColor(COLORREF c) override { Add(Op::kBkColor).color = c; }
  void TextOut(int x, int y, const std::string& t) override { Place(Add(Op::kText), x, y, 0, 0).text = t; }
  void TransparentBlt(int x, int y, int w, int h, const plat::Bitmap& b) override {
    Place(Add(Op::kSprite), x, y, w, h).bmp = &b;
  }
  // A blit has no size of its own, so the bitmap's is recorded and Scaled later copies it one to
  // one.
  void BitBlt(int x, int y, const plat::Bitmap& b) override { Place(Add(Op::kBlit), x, y, b.width, b.height).bmp = &b; }

 private:
  // The reference holds only until the next Add, which may move the vector's storage.
  Op& Add(Op::Kind kind) {
    ops.emplace_back();
    ops.back().kind = kind;
    return ops.back();
  }
  static Op& Place(Op& op, int x, int y, int w, int h) {
    op.x = x;
    op.y = y;
    op.w = w;
    op.h = h;
    return op;
  }
};

class RecordingWnd : public CWnd {
 public:
  RecordingDC dc;
  RECT GetClientRect() const override { return RECT{0, 0, kW, kH}; }
  // The same context is handed out each time and ReleaseDC leaves it alone, so the ops stay
  // readable after the draw.
  CDC* GetDC() override { return &dc; }
  void ReleaseDC(CDC*) override {}
  void PostPaint() override {}
};

// A busy moment of stage 9: every kind of thing on screen at once.
struct Frame {
  // Declaration order matters: the guard needs a constructed clock, and the game is destroyed
  // before the window it was started with.
  gt::PauseClock clock{100000};
  gt::ClockGuard guard{clock};
  plat::OffscreenWnd wnd{kW, kH};
  CSceenGame game;
  bool ok = false;

  Frame() {
    gt::LoopbackReady();  // sounds go nowhere
    // A fixed seed gives the same random numbers, and so the same frame, on every run.
    plat::srand(3);
    game.m_nMode = kGameModeGame;
    game.Start(&wnd, ZC_TEST_BASE_DIR);
    // Leaves ok false, which SharedFrame turns into a skipped benchmark.
    if (game.m_imgUfo[0].IsNull() || game.m_imgExplosion.IsNull()) return;
    game.m_nStage = 9;
    game.BeginStage();
    game.m_nUfoPerStage = 40;
    game.m_arrUfo.clear();
    game.m_nUfoSpawned = 0;
    while (game.m_nUfoSpawned < 16) game.SpawnUfo(false);
    for (int i = 0; i < 16; ++i) {
      CUfo& u = *game.m_arrUfo[static_cast<size_t>(i)];
      // Spreads the UFOs over x 20 to 669 and five rows from y 80 to 280. For i = 7, 679 % 650 is
      // 29, so x is 49 and y is 180.
      u.m_x = 20 + (i * 97) % 650;
      u.m_y = 80 + (i % 5) * 50;
      // UFOs 3, 7, 11 and 15 explode, at frames 5, 9, 13 and 17, so different stages of the
      // explosion are drawn.
      if (i % 4 == 3) {
        u.m_nState = kObjExploding;
        u.m_nFrame = 2 + i;
      }
    }
    for (int i = 0; i < 10; ++i) game.FireMissile(40 + i * 65, 150 + (i % 4) * 60);
    game.m_arrMisile[2]->m_nState = kObjExploding;
    game.m_arrMisile[2]->m_nFrame = 7;
    game.m_arrMisile[7]->m_nState = kObjExploding;
    game.m_arrMisile[7]->m_nFrame = 15;
    game.m_Lazer.m_bWide = 1;
    game.m_Lazer.Fire(game.FighterCenter(), kH - game.m_Fighter.m_cy - 20);
    game.m_Baria.Raise();
    game.SetLines("SCORE 1230", "", "");
    game.m_strMessage1 = "STAGE 9 ";
    game.m_strMessage2 = "Baria Recovery";
    ok = true;
  }
};

// The floor: plain wx, everything made before the first frame.
class Floor {
 public:
  // Records one draw of the game through a temporary window, then prepares each font, bitmap and
  // brush that the ops need. The game's window must be put back before rec goes out of scope, or
  // the game would keep a dangling pointer.
  explicit Floor(Frame& f) : m_target(kW, kH, 24) {
    RecordingWnd rec;
    f.game.m_pWnd = &rec;
    f.game.Draw();
    f.game.m_pWnd = &f.wnd;
    m_ops = rec.dc.ops;
    for (const Op& op : m_ops) {
      // Point sizes are held in tenths: 120 becomes 12.0.
      if (op.kind == Op::kFont && !m_fonts.count(op.font))
        m_fonts[op.font] =
            wxFont(wxFontInfo(op.font->m_nPointSize / 10.0).FaceName(wxString::FromUTF8(op.font->m_strFace.c_str())));
      if ((op.kind == Op::kSprite || op.kind == Op::kBlit) && !m_bitmaps.count(Key(op))) {
        wxImage img = Scaled(*op.bmp, op.w, op.h);
        // The mask must be set before the conversion to wxBitmap, which carries it over; black
        // pixels are then left out when the sprite is drawn.
        if (op.kind == Op::kSprite) img.SetMaskColour(0, 0, 0);
        m_bitmaps[Key(op)] = wxBitmap(img);
      }
      if (op.kind == Op::kFill || op.kind == Op::kRectangle) m_brushes.emplace(op.color, Colour(op.color));
    }
  }

  // Replays the ops in recorded order, since fonts and colours apply to the text after them. The
  // at() lookups succeed because the constructor made an entry for every op. Leaving the function
  // releases m_target from the context, so Differences can read it.
  void Draw() {
    wxMemoryDC dc(m_target);
    for (const Op& op : m_ops) {
      switch (op.kind) {
        case Op::kRectangle:
          dc.SetPen(*wxBLACK_PEN);
          dc.SetBrush(m_brushes.at(op.color));
          dc.DrawRectangle(op.rc.left, op.rc.top, op.rc.right - op.rc.left, op.rc.bottom - op.rc.top);
          break;
        case Op::kFill:
          dc.SetPen(*wxTRANSPARENT_PEN);
          dc.SetBrush(m_brushes.at(op.color));
          dc.DrawRectangle(op.rc.left, op.rc.top, op.rc.right - op.rc.left, op.rc.bottom - op.rc.top);
          break;
        case Op::kFont:
          dc.SetFont(m_fonts.at(op.font));
          break;
        case Op::kTextColor:
          dc.SetTextForeground(Colour(op.color));
          break;
        case Op::kBkColor:
          dc.SetTextBackground(Colour(op.color));
          break;
        case Op::kText:
          // Without solid mode the recorded background colour would not be painted behind the
          // text.
          dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
          dc.DrawText(wxString::FromUTF8(op.text.c_str()), op.x, op.y);
          break;
        case Op::kSprite:
          dc.DrawBitmap(m_bitmaps.at(Key(op)), op.x, op.y, true);
          break;
        case Op::kBlit:
          dc.DrawBitmap(m_bitmaps.at(Key(op)), op.x, op.y, false);
          break;
      }
    }
  }

  // Pixels that differ from what the scene drew into its window.
  int Differences(const plat::OffscreenWnd& wnd) {
    Draw();
    const std::string png = (std::filesystem::temp_directory_path() / "zc-draw-bench-frame.png").string();
    wnd.SavePng(png);
    wxImage scene;
    scene.LoadFile(wxString::FromUTF8(png.c_str()), wxBITMAP_TYPE_PNG);
    std::filesystem::remove(png);
    const wxImage floor = m_target.ConvertToImage();
    // An unreadable or wrongly sized picture counts as wholly different, 417240 pixels, and the
    // loop below never indexes past its data.
    if (!scene.IsOk() || scene.GetWidth() != kW || scene.GetHeight() != kH) return kW * kH;
    int n = 0;
    // Three bytes to a pixel; the || yields 0 or 1, so a pixel differing in all three channels
    // still counts once.
    for (int i = 0; i < kW * kH * 3; i += 3)
      n += scene.GetData()[i] != floor.GetData()[i] || scene.GetData()[i + 1] != floor.GetData()[i + 1] ||
           scene.GetData()[i + 2] != floor.GetData()[i + 2];
    return n;
  }

 private:
  using BitmapKey = std::tuple<const plat::Bitmap*, int, int, bool>;
  // The same picture at another size, or drawn without its mask, needs a bitmap of its own.
  static BitmapKey Key(const Op& op) { return {op.bmp, op.w, op.h, op.kind == Op::kSprite}; }
  static wxColour Colour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }
  static wxImage Scaled(const plat::Bitmap& b, int w, int h) {
    wxImage img(w, h, false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Nearest pixel by integer division: from 50 wide to 100, columns 0 and 1 both read source
        // column 0, and 99 reads 49.
        const std::uint32_t p = b.at(x * b.width / w, y * b.height / h);
        img.SetRGB(x, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      }
    return img;
  }

  wxBitmap m_target;
  std::vector<Op> m_ops;
  std::map<const CFont*, wxFont> m_fonts;
  std::map<BitmapKey, wxBitmap> m_bitmaps;
  std::map<COLORREF, wxBrush> m_brushes;
};

Frame* SharedFrame(benchmark::State& state) {
  if (!plat::InitGui()) {
    state.SkipWithError("needs a display (xvfb-run -a)");
    return nullptr;
  }
  // Made on the first call that has a display, then shared by both benchmarks and never deleted,
  // so the pointers in a Floor's ops stay valid.
  static Frame* frame = new Frame;
  if (!frame->ok) {
    state.SkipWithError("no pictures in the base folder: build the assets first");
    return nullptr;
  }
  return frame;
}

void BM_GameFrame(benchmark::State& state) {
  Frame* f = SharedFrame(state);
  if (!f) return;
  for (auto _ : state) f->game.Draw();
  // Still the same busy frame: nothing expired or moved while drawing.
  if (f->game.m_Lazer.m_nState == 0 || f->game.m_Baria.m_nState == 0) state.SkipWithError("the frame changed");
}
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainWxFloor(benchmark::State& state) {
  Frame* f = SharedFrame(state);
  if (!f) return;
  Floor floor(*f);
  // Brings the window up to date so that Differences compares against the current scene; this and
  // the floor's preparation stay outside the timed loop.
  f->game.Draw();
  const int differences = floor.Differences(f->wnd);
  for (auto _ : state) floor.Draw();
  state.counters["pixels_differing"] = differences;
}
BENCHMARK(BM_PlainWxFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
