#include "image/PngDecode.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace img {
namespace {

// The file goes to the decoder in pieces of this size, and no further piece
// once the last row has come out: whatever follows the picture (compressed
// data after its pixels, trailing chunks) is never inflated, and at most
// this much of it is even looked at.
constexpr std::size_t kFeedBytes = 4096;

// What the decoder's callbacks fill in. It lives in the caller's frame: a
// jump out of libpng skips no destructor.
struct Progress {
  int width = 0;
  int height = 0;
  bool interlaced = false;
  std::size_t stride = 0;
  std::vector<png_byte>* rows = nullptr;  // the whole picture, when interlaced
  plat::Bitmap* out = nullptr;
  bool ended = false;  // libpng reached IEND
};

// libpng reports through these; a damaged picture is simply not shown, so
// nothing is printed.
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

void StoreRow(const png_byte* rgba, int width, std::uint32_t* dst) {
  for (int x = 0; x < width; ++x, rgba += 4) {
    // Only a fully transparent pixel is left out, as the key colour; partly
    // transparent ones keep their colour.
    dst[x] = rgba[3] == 0
                 ? 0u
                 : (static_cast<std::uint32_t>(rgba[0]) << 16) | (static_cast<std::uint32_t>(rgba[1]) << 8) | rgba[2];
  }
}

// The compressed pixel data a picture of this header inflates to: a filter
// byte and the packed pixels per row, and for an interlaced one a few more
// filter bytes and part-filled bytes per pass.
std::size_t InflatedBytes(png_uint_32 h, std::size_t rowBytes, bool interlaced) {
  return static_cast<std::size_t>(h) * (rowBytes + 1) + (interlaced ? static_cast<std::size_t>(h) * 14 : 0);
}

// Any allocation failure in a callback ends the decoding the libpng way.
template <typename F>
void OrFail(png_structp png, F f) {
  bool ok = true;
  try {
    f();
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) png_error(png, "out of memory");
}

void OnInfo(png_structp png, png_infop info) {
  auto* p = static_cast<Progress*>(png_get_progressive_ptr(png));
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) png_error(png, "size");
  p->interlaced = interlace != PNG_INTERLACE_NONE;
  if (InflatedBytes(h, png_get_rowbytes(png, info), p->interlaced) > kMaxInflatedBytes) png_error(png, "size");

  // Whatever the file's layout, ask for 8-bit RGBA.
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(w) * 4) png_error(png, "layout");

  p->width = static_cast<int>(w);
  p->height = static_cast<int>(h);
  p->stride = static_cast<std::size_t>(w) * 4;
  // An interlaced picture is built up over several passes and needs all of
  // its rows at once; a plain one goes row by row, and its pixels grow as
  // rows arrive, so a file that claims a large picture but holds little
  // costs little.
  if (p->interlaced) OrFail(png, [&] { p->rows->assign(p->stride * h, 0); });
}

void OnRow(png_structp png, png_bytep row, png_uint_32 y, int) {
  auto* p = static_cast<Progress*>(png_get_progressive_ptr(png));
  if (!row || y >= static_cast<png_uint_32>(p->height)) return;
  if (p->interlaced) {
    png_progressive_combine_row(png, p->rows->data() + p->stride * y, row);
    return;
  }
  if (p->out->pixels.size() != static_cast<std::size_t>(y) * p->width) png_error(png, "row order");
  OrFail(png, [&] { p->out->pixels.resize(p->out->pixels.size() + static_cast<std::size_t>(p->width)); });
  StoreRow(row, p->width, p->out->pixels.data() + static_cast<std::size_t>(y) * p->width);
}

void OnEnd(png_structp png, png_infop) { static_cast<Progress*>(png_get_progressive_ptr(png))->ended = true; }

// Whether libpng has every row: past the last pass of an interlaced
// picture, past the last row of a plain one.
bool AllRowsRead(png_structp png, const Progress& p) {
  if (p.width == 0) return false;
  if (p.interlaced) return png_get_current_pass_number(png) >= 7;
  return png_get_current_row_number(png) >= static_cast<png_uint_32>(p.height);
}

std::uint32_t Be32(const std::uint8_t* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// A file cut short after its pixels has still lost something: a picture is
// shown only when its chunks run whole up to IEND. Only the lengths are
// walked; nothing after the pixels is read, checked or inflated.
bool ChunksReachIend(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 8;
  while (size - pos >= 12) {
    const std::uint32_t len = Be32(data + pos);
    if (len > size - pos - 12) return false;
    if (std::memcmp(data + pos + 4, "IEND", 4) == 0) return true;
    pos += 12 + static_cast<std::size_t>(len);
  }
  return false;
}

// Everything that libpng may leave by longjmp happens in here. Only plain
// values live in this frame; the buffers belong to the caller, so a jump
// out skips no destructor.
bool Decode(png_structp png, png_infop info, const std::uint8_t* data, std::size_t size, Progress* p,
            std::size_t* fed) {
  if (setjmp(png_jmpbuf(png))) return false;

  png_set_user_limits(png, kMaxSide, kMaxSide);
  // Text, colour profiles and the like mean nothing to a sprite; not even
  // looking at them leaves less for a damaged file to go wrong in (and
  // nothing compressed but the pixels to inflate).
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_progressive_read_fn(png, p, OnInfo, OnRow, OnEnd);
  while (*fed < size && !p->ended && !AllRowsRead(png, *p)) {
    const std::size_t n = std::min(kFeedBytes, size - *fed);
    png_process_data(png, info, const_cast<std::uint8_t*>(data + *fed), n);
    *fed += n;
  }
  if (!AllRowsRead(png, *p)) return false;
  if (p->interlaced) {
    OrFail(png, [&] { p->out->pixels.resize(static_cast<std::size_t>(p->width) * p->height); });
    for (int y = 0; y < p->height; ++y)
      StoreRow(p->rows->data() + p->stride * y, p->width,
               p->out->pixels.data() + static_cast<std::size_t>(y) * p->width);
  }
  if (p->out->pixels.size() != static_cast<std::size_t>(p->width) * p->height) return false;
  p->out->width = p->width;
  p->out->height = p->height;
  return true;
}

}  // namespace

bool DecodePng(const std::uint8_t* data, std::size_t size, plat::Bitmap& out, std::size_t* bytesRead) {
  out = plat::Bitmap{};
  if (bytesRead) *bytesRead = 0;
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  if (!ChunksReachIend(data, size)) return false;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  std::vector<png_byte> rows;
  plat::Bitmap bmp;
  Progress progress;
  progress.rows = &rows;
  progress.out = &bmp;
  std::size_t fed = 0;
  bool ok = false;
  try {
    ok = Decode(png, info, data, size, &progress, &fed);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (bytesRead) *bytesRead = fed;
  if (ok) out = std::move(bmp);
  return ok;
}

}  // namespace img
