// Decoding of the game's pictures. The artwork ships as PNG, so PNG is all
// that is decoded: anything else, and any PNG that is damaged or claims a
// size no sprite can have, gives no picture at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Gdi.h"

namespace img {

// No sprite comes anywhere near this; a file that claims more is refused
// before anything is allocated for its pixels.
inline constexpr int kMaxSide = 4096;
// Nor is a sprite file this large; bigger files are not read.
inline constexpr std::size_t kMaxFileBytes = 64u << 20;

// What a picture's pixel data may inflate to: that of the largest picture
// allowed as 8-bit RGBA, with an interlaced picture's extra filter bytes. A
// header that needs more is refused before anything is inflated, and
// nothing past the pixel data is ever inflated, so a small file can never
// make the decoder work through gigabytes.
inline constexpr std::size_t kMaxInflatedBytes = std::size_t{kMaxSide} * (1 + 4 * kMaxSide + 14);

// Decodes a PNG held in memory into 0x00RRGGBB pixels. A pixel the artwork
// marks as fully see-through becomes black, the key the sprites are drawn
// with. Returns false, with out left empty, on anything but a whole, sound
// PNG of at most kMaxSide x kMaxSide pixels. Decoding stops at the end of
// the pixel data: chunks after it are only checked to run whole up to IEND.
// bytesRead, when given, receives how many bytes of the file went into the
// decoder.
bool DecodePng(const std::uint8_t* data, std::size_t size, plat::Bitmap& out, std::size_t* bytesRead = nullptr);

}  // namespace img
