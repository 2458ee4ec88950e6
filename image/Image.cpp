#include "image/Image.h"

#include <wx/filefn.h>
#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/log.h>

#include <mutex>

#include "platform/system.h"

namespace {

void InitDecoders() {
  static std::once_flag once;
  std::call_once(once, [] {
    wxLogNull quiet;
    wxInitAllImageHandlers();
    // BMP is normally added when the toolkit starts its modules; tools and
    // tests that decode without starting it still need it.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP)) wxImage::AddHandler(new wxBMPHandler);
  });
}

}  // namespace

HRESULT CImage::Load(const std::string& strPath) {
  Destroy();
  InitDecoders();
  // A bad asset must never pop up the toolkit's error dialog in front of a
  // blind player; it just stays empty.
  wxLogNull quiet;
  const wxString path = wxString::FromUTF8(plat::NativePath(strPath).c_str());
  if (!wxFileExists(path)) return E_FAIL;
  wxImage img;
  // The ".zim" name says nothing about the format: let the decoders look at
  // the content.
  if (!img.LoadFile(path, wxBITMAP_TYPE_ANY) || !img.IsOk() || img.GetWidth() <= 0 || img.GetHeight() <= 0)
    return E_FAIL;

  plat::Bitmap bmp;
  bmp.width = img.GetWidth();
  bmp.height = img.GetHeight();
  bmp.pixels.resize(static_cast<size_t>(bmp.width) * bmp.height);
  const unsigned char* rgb = img.GetData();
  const unsigned char* alpha = img.HasAlpha() ? img.GetAlpha() : nullptr;
  const bool masked = img.HasMask();
  const unsigned char mr = masked ? img.GetMaskRed() : 0;
  const unsigned char mg = masked ? img.GetMaskGreen() : 0;
  const unsigned char mb = masked ? img.GetMaskBlue() : 0;
  for (size_t i = 0; i < bmp.pixels.size(); ++i) {
    const unsigned char r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    // Sprites are keyed on black, so a pixel the artwork marks as see-through
    // (alpha 0 or the mask colour) becomes the key.
    const bool clear = (alpha && alpha[i] == 0) || (masked && r == mr && g == mg && b == mb);
    bmp.pixels[i] = clear ? 0u : (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | b;
  }
  m_bmp = std::move(bmp);
  return S_OK;
}
