// libFuzzer target for the sprite decoder: any bytes must give either a
// whole picture within the size cap or an empty one, without a crash, a
// hang or a read outside the input.
//
// Each input is decoded twice: as it is, and with every chunk's CRC made
// right, so that mutations get past the checksums into the chunk readers.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/PngDecode.h"

namespace {

void Check(const std::uint8_t* data, std::size_t size) {
  plat::Bitmap bmp;
  bmp.width = 7;  // whatever was there before must go
  if (img::DecodePng(data, size, bmp)) {
    if (bmp.width < 1 || bmp.height < 1 || bmp.width > img::kMaxSide || bmp.height > img::kMaxSide ||
        bmp.pixels.size() != static_cast<std::size_t>(bmp.width) * bmp.height)
      __builtin_trap();
    for (std::uint32_t p : bmp.pixels) {
      if (p > 0xFFFFFFu) __builtin_trap();
    }
  } else if (bmp.width != 0 || bmp.height != 0 || !bmp.pixels.empty()) {
    __builtin_trap();
  }
}

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(data, size);

  std::vector<std::uint8_t> fixed(data, data + size);
  std::size_t pos = 8;
  bool changed = false;
  while (pos + 12 <= fixed.size()) {
    const std::uint32_t len = Be32(&fixed[pos]);
    if (len > fixed.size() - pos - 12) break;
    const std::uint8_t* typeAndData = &fixed[pos + 4];
    const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), typeAndData, len + 4));
    std::uint8_t* at = &fixed[pos + 8 + len];
    for (int i = 0; i < 4; ++i) {
      const auto b = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
      changed |= at[i] != b;
      at[i] = b;
    }
    pos += 12 + len;
  }
  if (changed) Check(fixed.data(), fixed.size());
  return 0;
}
