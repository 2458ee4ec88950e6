#include <map>
#include <memory>
#include <string>
#include <utility>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "platform/Gdi.h"
#include "platform/WxDc.h"

namespace plat {

wxColour ToWx(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

namespace {

// Nearest-neighbour scale of the whole bitmap to w x h, as RGB bytes.
wxImage ToImage(const Bitmap& bmp, int w, int h) {
  wxImage img(w, h, false);
  unsigned char* out = img.GetData();
  for (int y = 0; y < h; ++y) {
    const int sy = static_cast<int>(static_cast<long long>(y) * bmp.height / h);
    for (int x = 0; x < w; ++x) {
      const int sx = static_cast<int>(static_cast<long long>(x) * bmp.width / w);
      const std::uint32_t p = bmp.at(sx, sy);
      *out++ = static_cast<unsigned char>((p >> 16) & 0xFF);
      *out++ = static_cast<unsigned char>((p >> 8) & 0xFF);
      *out++ = static_cast<unsigned char>(p & 0xFF);
    }
  }
  return img;
}

// Fonts are made once per face and size: making one is a good part of the
// cost of a frame. Kept for the life of the process (a handful at most).
const wxFont& FontFor(const CFont* font) {
  static auto* fonts = new std::map<std::pair<int, std::string>, wxFont>;
  const int size = font ? font->m_nPointSize : 80;
  const std::string face = font ? font->m_strFace : std::string();
  auto it = fonts->find({size, face});
  if (it == fonts->end()) {
    // Sizes are in tenths of a point for the screen.
    wxFontInfo info(size / 10.0);
    if (!face.empty()) info.FaceName(wxString::FromUTF8(face.c_str()));
    it = fonts->emplace(std::make_pair(size, face), wxFont(info)).first;
  }
  return it->second;
}

}  // namespace

// What a picture becomes on screen: at its own size with every pixel, and
// at each size it is drawn at with black left out. Made at the first
// drawing and kept with the picture.
struct DrawCache {
  const std::uint32_t* source = nullptr;
  int width = 0;
  int height = 0;
  wxBitmap opaque;
  std::map<std::pair<int, int>, wxBitmap> keyed;
};

namespace {

DrawCache& CacheOf(const Bitmap& bmp) {
  std::shared_ptr<DrawCache>& c = bmp.drawCache;
  // A copy of a picture has pixels of its own: it gets its own cache too.
  if (!c || c->source != bmp.pixels.data() || c->width != bmp.width || c->height != bmp.height) {
    c = std::make_shared<DrawCache>();
    c->source = bmp.pixels.data();
    c->width = bmp.width;
    c->height = bmp.height;
  }
  return *c;
}

// An explosion is drawn at twenty sizes; anything that asks for more sizes
// than this starts the list again rather than growing without end.
constexpr size_t kMaxKeyedSizes = 64;

}  // namespace

void WxDC::FillRect(const RECT& rc, const CBrush& brush) {
  if (rc.right <= rc.left || rc.bottom <= rc.top) return;
  m_dc.SetPen(*wxTRANSPARENT_PEN);
  m_dc.SetBrush(wxBrush(ToWx(brush.m_color)));
  m_dc.DrawRectangle(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

void WxDC::Rectangle(const RECT& rc, const CBrush& brush) {
  if (rc.right <= rc.left || rc.bottom <= rc.top) return;
  // Fill, then the one-pixel black outline as four fills: axis-aligned fills
  // land on whole pixels, where a stroked outline may be smoothed.
  FillRect(rc, brush);
  const CBrush pen(RGB(0, 0, 0));
  FillRect(RECT{rc.left, rc.top, rc.right, rc.top + 1}, pen);
  FillRect(RECT{rc.left, rc.bottom - 1, rc.right, rc.bottom}, pen);
  FillRect(RECT{rc.left, rc.top, rc.left + 1, rc.bottom}, pen);
  FillRect(RECT{rc.right - 1, rc.top, rc.right, rc.bottom}, pen);
}

void WxDC::SelectFont(const CFont* font) { m_dc.SetFont(FontFor(font)); }

void WxDC::SetTextColor(COLORREF color) { m_dc.SetTextForeground(ToWx(color)); }

void WxDC::SetBkColor(COLORREF color) { m_dc.SetTextBackground(ToWx(color)); }

void WxDC::TextOut(int x, int y, const std::string& text) {
  m_dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
  m_dc.DrawText(wxString::FromUTF8(text.c_str()), x, y);
}

void WxDC::TransparentBlt(int x, int y, int w, int h, const Bitmap& bmp) {
  if (bmp.empty() || w <= 0 || h <= 0) return;
  DrawCache& cache = CacheOf(bmp);
  auto it = cache.keyed.find({w, h});
  if (it == cache.keyed.end()) {
    if (cache.keyed.size() >= kMaxKeyedSizes) cache.keyed.clear();
    wxImage img = ToImage(bmp, w, h);
    img.SetMaskColour(0, 0, 0);
    it = cache.keyed.emplace(std::make_pair(w, h), wxBitmap(img)).first;
  }
  m_dc.DrawBitmap(it->second, x, y, true);
}

void WxDC::BitBlt(int x, int y, const Bitmap& bmp) {
  if (bmp.empty()) return;
  DrawCache& cache = CacheOf(bmp);
  if (!cache.opaque.IsOk()) cache.opaque = wxBitmap(ToImage(bmp, bmp.width, bmp.height));
  m_dc.DrawBitmap(cache.opaque, x, y, false);
}

struct OffscreenWnd::Impl {
  wxBitmap bitmap;
  wxMemoryDC* memdc = nullptr;
  WxDC* dc = nullptr;
};

OffscreenWnd::OffscreenWnd(int width, int height)
    : m_impl(std::make_unique<Impl>()), m_width(width), m_height(height) {}

OffscreenWnd::~OffscreenWnd() {
  if (m_impl->dc) ReleaseDC(m_impl->dc);
}

CDC* OffscreenWnd::GetDC() {
  if (!m_impl->bitmap.IsOk()) {
    m_impl->bitmap.Create(m_width, m_height, 24);
    wxMemoryDC clear(m_impl->bitmap);
    clear.SetBackground(*wxWHITE_BRUSH);
    clear.Clear();
  }
  if (m_impl->dc) return m_impl->dc;
  m_impl->memdc = new wxMemoryDC(m_impl->bitmap);
  m_impl->dc = new WxDC(*m_impl->memdc);
  return m_impl->dc;
}

void OffscreenWnd::ReleaseDC(CDC* dc) {
  if (!dc || dc != m_impl->dc) return;
  delete m_impl->dc;
  m_impl->dc = nullptr;
  m_impl->memdc->SelectObject(wxNullBitmap);
  delete m_impl->memdc;
  m_impl->memdc = nullptr;
}

COLORREF OffscreenWnd::GetPixel(int x, int y) const {
  if (!m_impl->bitmap.IsOk() || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  const wxImage img = m_impl->bitmap.ConvertToImage();
  return RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

bool OffscreenWnd::SavePng(const std::string& path) const {
  if (!m_impl->bitmap.IsOk()) return false;
  wxInitAllImageHandlers();
  return m_impl->bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG);
}

bool InitGui() {
  static int started = -1;
  if (started >= 0) return started == 1;
  static int argc = 1;
  static char name[] = "zorvexc-tests";
  static char* argv[] = {name, nullptr};
  if (!wxTheApp) wxApp::SetInstance(new wxApp);
  started = wxEntryStart(argc, argv) ? 1 : 0;
  if (started) {
    wxLogNull quiet;  // handlers another part may have added already
    wxInitAllImageHandlers();
  }
  return started == 1;
}

}  // namespace plat
