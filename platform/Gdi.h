// What a scene sees of its window: the client size, a drawing context and a
// repaint request. The drawing operations are the few the scenes use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "WinTypes.h"

namespace plat {

// What the drawing layer makes of a picture to put it on screen (defined
// there).
struct DrawCache;

// A decoded picture: width, height and 0x00RRGGBB pixels, row by row.
struct Bitmap {
  Bitmap() = default;
  Bitmap(int w, int h, std::vector<std::uint32_t> px) : width(w), height(h), pixels(std::move(px)) {}

  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  // The drawing layer keeps what it made of the pixels here, so a sprite is
  // converted once and not at every frame. Set the pixels before the picture
  // is first drawn; a Bitmap that gets new pixels by assignment starts afresh.
  mutable std::shared_ptr<DrawCache> drawCache;

  bool empty() const { return width <= 0 || height <= 0; }
  std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

}  // namespace plat

// A font chosen by face and size in tenths of a point.
class CFont {
 public:
  bool CreatePointFont(int nPointSize, const std::string& strFace) {
    m_nPointSize = nPointSize;
    m_strFace = strFace;
    return true;
  }
  int m_nPointSize = 0;
  std::string m_strFace;
};

// A solid brush.
class CBrush {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  bool CreateSolidBrush(COLORREF color) {
    m_color = color;
    m_bCreated = true;
    return true;
  }
  void DeleteObject() { m_bCreated = false; }
  bool IsCreated() const { return m_bCreated; }
  COLORREF m_color = 0;
  bool m_bCreated = false;
};

// A drawing context on a window's client area.
class CDC {
 public:
  virtual ~CDC() = default;

  // Fills [left, right) x [top, bottom) with the brush.
  virtual void FillRect(const RECT& rc, const CBrush& brush) = 0;
  // Fills the rectangle with the brush and outlines it with the default
  // one-pixel black pen.
  virtual void Rectangle(const RECT& rc, const CBrush& brush) = 0;

  // Text: the selected font, text colour and (opaque) background colour.
  virtual void SelectFont(const CFont* font) = 0;
  virtual void SetTextColor(COLORREF color) = 0;
  virtual void SetBkColor(COLORREF color) = 0;
  // Draws UTF-8 text with the top left of its first character cell at (x, y),
  // on a box of the background colour of the text's own extent.
  virtual void TextOut(int x, int y, const std::string& text) = 0;

  // Copies the whole bitmap scaled to w x h at (x, y), leaving out every
  // black source pixel.
  virtual void TransparentBlt(int x, int y, int w, int h, const plat::Bitmap& bmp) = 0;
  // Copies the whole bitmap at its own size to (x, y), every pixel included.
  virtual void BitBlt(int x, int y, const plat::Bitmap& bmp) = 0;
};

// The window a scene draws into.
class CWnd {
 public:
  virtual ~CWnd() = default;
  virtual RECT GetClientRect() const = 0;
  // A drawing context for the client area; give it back with ReleaseDC.
  virtual CDC* GetDC() = 0;
  virtual void ReleaseDC(CDC* dc) = 0;
  // Asks for a paint of the whole client area (the window's paint handler
  // then calls the current scene's Draw).
  virtual void PostPaint() = 0;
  // The handle the sound devices are bound to.
  void* GetSafeHwnd() { return this; }
};

namespace plat {

// An off-screen window for tests and tools: a client area of the given size
// with its own pixels, a count of repaint requests, and Paint(), which runs
// the painter into the pixels. Drawing needs the GUI toolkit to be started
// (InitGui); the rest does not.
class OffscreenWnd : public CWnd {
 public:
  OffscreenWnd(int width, int height);
  ~OffscreenWnd() override;

  RECT GetClientRect() const override { return RECT{0, 0, m_width, m_height}; }
  CDC* GetDC() override;
  void ReleaseDC(CDC* dc) override;
  void PostPaint() override { ++m_paintRequests; }

  // The colour of one pixel of what was drawn so far, as COLORREF.
  COLORREF GetPixel(int x, int y) const;
  // Writes the pixels to a PNG file (for looking at a frame).
  bool SavePng(const std::string& path) const;

  int m_paintRequests = 0;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  int m_width;
  int m_height;
};

// Starts the GUI toolkit without a main loop (for tests and tools). Returns
// false when there is no graphical session.
bool InitGui();

}  // namespace plat
