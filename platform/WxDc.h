// The drawing context over a wxDC. Only the shell's window class and the
// platform layer include this.
#pragma once

#include <wx/dc.h>
#include <wx/font.h>

#include "platform/Gdi.h"

namespace plat {

class WxDC : public CDC {
 public:
  explicit WxDC(wxDC& dc) : m_dc(dc) {}

  void FillRect(const RECT& rc, const CBrush& brush) override;
  void Rectangle(const RECT& rc, const CBrush& brush) override;
  void SelectFont(const CFont* font) override;
  void SetTextColor(COLORREF color) override;
  void SetBkColor(COLORREF color) override;
  void TextOut(int x, int y, const std::string& text) override;
  void TransparentBlt(int x, int y, int w, int h, const Bitmap& bmp) override;
  void BitBlt(int x, int y, const Bitmap& bmp) override;

 private:
  wxDC& m_dc;
};

wxColour ToWx(COLORREF c);

}  // namespace plat
