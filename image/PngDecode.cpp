#include "image/PngDecode.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace img {
namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (n > r->size - r->pos) png_error(png, "file ends early");
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

// libpng reports through these; a damaged picture is simply not shown, so
// nothing is printed.
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

void StoreRow(const png_byte* rgba, int width, std::uint32_t* dst) {
  for (int x = 0; x < width; ++x, rgba += 4) {
    // Only a fully transparent pixel is left out, as the key colour; partly
    // transparent ones keep their colour.
    dst[x] = rgba[3] == 0 ? 0u
                          : (static_cast<std::uint32_t>(rgba[0]) << 16) | (static_cast<std::uint32_t>(rgba[1]) << 8) |
                                rgba[2];
  }
}

// Everything that libpng may leave by longjmp happens in here. Only plain
// values live in this frame; the buffers belong to the caller, so a jump
// out skips no destructor.
bool Decode(png_structp png, png_infop info, Reader* reader, std::vector<png_byte>* rows, plat::Bitmap* out) {
  if (setjmp(png_jmpbuf(png))) return false;

  png_set_read_fn(png, reader, ReadBytes);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  // Text, colour profiles and the like mean nothing to a sprite; not even
  // looking at them leaves less for a damaged file to go wrong in.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);

  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return false;

  // Whatever the file's layout, ask for 8-bit RGBA.
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(w) * 4) return false;

  const int width = static_cast<int>(w), height = static_cast<int>(h);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  // An interlaced picture is built up over several passes and needs all of
  // its rows at once; a plain one goes row by row.
  rows->resize(passes > 1 ? stride * height : stride);
  // The pixels grow as rows arrive, so a file that claims a large picture
  // but holds little costs little.
  auto append = [&](const png_byte* row) {
    const std::size_t at = out->pixels.size();
    out->pixels.resize(at + static_cast<std::size_t>(width));
    StoreRow(row, width, out->pixels.data() + at);
  };
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      png_byte* row = rows->data() + (passes > 1 ? stride * y : 0);
      png_read_row(png, row, nullptr);
      if (passes == 1) append(row);
    }
  }
  if (passes > 1) {
    for (int y = 0; y < height; ++y) append(rows->data() + stride * y);
  }
  // A file cut short after its pixels has still lost something; a picture
  // is shown only when it reads to its end.
  png_read_end(png, nullptr);
  out->width = width;
  out->height = height;
  return true;
}

}  // namespace

bool DecodePng(const std::uint8_t* data, std::size_t size, plat::Bitmap& out) {
  out = plat::Bitmap{};
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  Reader reader{data, size, 0};
  std::vector<png_byte> rows;
  plat::Bitmap bmp;
  bool ok = false;
  try {
    ok = Decode(png, info, &reader, &rows, &bmp);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (ok) out = std::move(bmp);
  return ok;
}

}  // namespace img
