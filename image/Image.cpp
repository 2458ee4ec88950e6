#include "image/Image.h"

#include <cstdint>
#include <string>
#include <utility>

#include "image/PngDecode.h"
#include "platform/File.h"
#include "platform/System.h"

HRESULT CImage::Load(const std::string& strPath) {
  Destroy();
  // Only the bytes of a regular file of a size a sprite can have are read;
  // a bad file leaves the image empty, silently.
  std::string data;
  if (plat::ReadWholeFile(plat::NativePath(strPath), img::kMaxFileBytes, data) != plat::WholeFile::Ok) return E_FAIL;

  // The ".zim" name says nothing about the format; the content must be PNG.
  plat::Bitmap bmp;
  if (!img::DecodePng(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), bmp)) return E_FAIL;
  m_bmp = std::move(bmp);
  return S_OK;
}
