// A picture loaded from a PNG file (recognised by content, whatever its name):
// width, height and pixels. Empty (0 x 0) until loaded and after any failure.
#pragma once

#include <string>

#include "platform/Gdi.h"
#include "platform/WinTypes.h"

class CImage {
 public:
  // Decodes the file; S_OK, or E_FAIL with the image left empty.
  HRESULT Load(const std::string& strPath);
  void Destroy() { m_bmp = plat::Bitmap{}; }
  bool IsNull() const { return m_bmp.empty(); }
  int GetWidth() const { return m_bmp.width; }
  int GetHeight() const { return m_bmp.height; }
  const plat::Bitmap& GetBitmap() const { return m_bmp; }

 private:
  plat::Bitmap m_bmp;
};
