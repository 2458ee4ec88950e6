// PNGs whose pixel data stream is mostly zeros: a few hundred kilobytes on
// disk that inflate to hundreds of megabytes or more. Made with zlib on the
// spot: one megabyte of zeros is compressed once, after a full flush, and
// that piece repeated, so building one costs next to nothing.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testimg {

inline void PutBigEndian(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// One PNG chunk with its length and CRC.
inline std::string CrcChunk(const std::string& type, const std::string& data) {
  std::string s;
  PutBigEndian(s, static_cast<std::uint32_t>(data.size()));
  s += type + data;
  const std::string body = type + data;
  PutBigEndian(s, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return s;
}

// A PNG of w x h pixels in the given depth and colour type whose one zlib
// stream holds raw (filter bytes and pixels, as given) followed by
// zeroBytes zero bytes.
inline std::string PngOfStream(std::uint32_t w, std::uint32_t h, int depth, int colour, const std::string& raw,
                               std::size_t zeroBytes) {
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<unsigned char> buf(1 << 20);
  auto run = [&](const void* in, std::size_t n, int flush) {
    z.next_in = static_cast<Bytef*>(const_cast<void*>(in));
    z.avail_in = static_cast<uInt>(n);
    std::string out;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
    return out;
  };
  const std::vector<unsigned char> zeros(1 << 20, 0);
  std::string stream = run(raw.data(), raw.size(), Z_FULL_FLUSH);
  // After a full flush nothing refers back: the piece stands alone, and
  // each copy of it inflates to another megabyte of zeros.
  const std::string piece = run(zeros.data(), zeros.size(), Z_FULL_FLUSH);
  for (std::size_t i = 0; i < zeroBytes / zeros.size(); ++i) stream += piece;
  const std::size_t rest = zeroBytes % zeros.size();
  stream += run(zeros.data(), rest, Z_FULL_FLUSH);
  std::string tail = run(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  // The stream's checksum as if zlib had seen every copy.
  uLong adler = adler32(1, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
  const uLong zeroMb = adler32(1, zeros.data(), static_cast<uInt>(zeros.size()));
  for (std::size_t i = 0; i < zeroBytes / zeros.size(); ++i)
    adler = adler32_combine(adler, zeroMb, static_cast<z_off_t>(zeros.size()));
  adler = adler32_combine(adler, adler32(1, zeros.data(), static_cast<uInt>(rest)), static_cast<z_off_t>(rest));
  tail.resize(tail.size() - 4);
  PutBigEndian(tail, static_cast<std::uint32_t>(adler));
  stream += tail;

  std::string ihdr;
  PutBigEndian(ihdr, w);
  PutBigEndian(ihdr, h);
  ihdr += static_cast<char>(depth);
  ihdr += static_cast<char>(colour);
  ihdr += std::string(3, '\0');  // deflate, adaptive filters, not interlaced
  return std::string("\x89PNG\r\n\x1a\n", 8) + CrcChunk("IHDR", ihdr) + CrcChunk("IDAT", stream) + CrcChunk("IEND", "");
}

// A w x h 8-bit RGB picture (pixel (x, y) has red x, green y, blue 7)
// whose pixel data is followed, in the same stream, by trailing megabytes
// of zeros.
inline std::string PngWithTrailingZeros(std::uint32_t w, std::uint32_t h, std::size_t megabytes) {
  std::string raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw += '\0';  // no filter
    for (std::uint32_t x = 0; x < w; ++x) {
      raw += static_cast<char>(x);
      raw += static_cast<char>(y);
      raw += '\7';
    }
  }
  return PngOfStream(w, h, 8, 2, raw, megabytes << 20);
}

}  // namespace testimg
