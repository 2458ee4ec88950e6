#include "image/Image.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "image/PngDecode.h"
#include "platform/System.h"

HRESULT CImage::Load(const std::string& strPath) {
  Destroy();
  // Only the bytes of a regular file of a size a sprite can have are read;
  // a bad file leaves the image empty, silently.
  const std::filesystem::path path(plat::NativePath(strPath));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return E_FAIL;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > img::kMaxFileBytes) return E_FAIL;
  std::ifstream in(path, std::ios::binary);
  if (!in) return E_FAIL;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()))) return E_FAIL;

  // The ".zim" name says nothing about the format; the content must be PNG.
  plat::Bitmap bmp;
  if (!img::DecodePng(data.data(), data.size(), bmp)) return E_FAIL;
  m_bmp = std::move(bmp);
  return S_OK;
}
