// Picture files for the image tests, made on the spot: PNGs of every layout
// the format allows (through libpng's writer), PNGs with a header of our
// choosing, and small hand-made GIF, BMP and JPEG files of the kinds that
// once reached the toolkit's decoders.
#pragma once

#include <png.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testimg {

// One RGBA pixel of a source picture.
struct Rgba {
  std::uint8_t r, g, b, a;
};

inline void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
inline void Put32BE(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

inline std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char ch : bytes) {
    c ^= ch;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// One PNG chunk with its length and a correct CRC.
inline std::string Chunk(const std::string& type, const std::string& data) {
  std::string s;
  Put32BE(s, static_cast<std::uint32_t>(data.size()));
  s += type + data;
  Put32BE(s, Crc32(type + data));
  return s;
}

inline const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// A PNG that is well formed up to its header, which claims w x h RGB
// pixels; the pixel data that follows is the few bytes given.
inline std::string PngClaiming(std::uint32_t w, std::uint32_t h,
                               const std::string& idat = std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) {
  std::string ihdr;
  Put32BE(ihdr, w);
  Put32BE(ihdr, h);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  return kPngSignature + Chunk("IHDR", ihdr) + Chunk("IDAT", idat) + Chunk("IEND", "");
}

// Encodes w x h RGBA pixels through libpng in the given layout. Grey layouts
// take the red channel; a palette layout gets one entry per distinct pixel
// and a tRNS chunk for see-through entries; depths under 8 take one pixel
// per byte and are packed by libpng.
inline std::string Png(const std::vector<Rgba>& px, int w, int h, int colour, int depth, bool interlaced) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string();
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, colour,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  std::vector<png_byte> alphas;
  std::vector<int> index(px.size());
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    for (size_t i = 0; i < px.size(); ++i) {
      size_t k = 0;
      while (k < palette.size() && !(palette[k].red == px[i].r && palette[k].green == px[i].g &&
                                     palette[k].blue == px[i].b && alphas[k] == px[i].a))
        ++k;
      if (k == palette.size()) {
        palette.push_back(png_color{px[i].r, px[i].g, px[i].b});
        alphas.push_back(px[i].a);
      }
      index[i] = static_cast<int>(k);
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  }
  const int channels = colour == PNG_COLOR_TYPE_RGB          ? 3
                       : colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                             : 1;
  const int bytesPer = depth == 16 ? 2 : 1;
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(h),
                                          std::vector<png_byte>(static_cast<size_t>(w) * channels * bytesPer));
  for (int y = 0; y < h; ++y) {
    png_byte* o = rows[static_cast<size_t>(y)].data();
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const Rgba& p = px[i];
      std::vector<unsigned> v;
      if (colour == PNG_COLOR_TYPE_PALETTE) v = {static_cast<unsigned>(index[i])};
      else if (colour == PNG_COLOR_TYPE_GRAY) v = {p.r};
      else if (colour == PNG_COLOR_TYPE_GRAY_ALPHA) v = {p.r, p.a};
      else if (colour == PNG_COLOR_TYPE_RGB) v = {p.r, p.g, p.b};
      else v = {p.r, p.g, p.b, p.a};
      for (unsigned c : v) {
        if (depth == 16) {
          *o++ = static_cast<png_byte>(c);  // high byte; the low byte repeats it (c * 257)
          *o++ = static_cast<png_byte>(c);
        } else {
          *o++ = static_cast<png_byte>(c);
        }
      }
    }
  }
  std::vector<png_bytep> rowPointers;
  for (auto& r : rows) rowPointers.push_back(r.data());
  png_set_rows(png, info, rowPointers.data());
  png_write_png(png, info, depth < 8 ? PNG_TRANSFORM_PACKING : PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A GIF with a two-colour table whose one frame is w x h and holds a single
// white pixel; the decoder fills the rest itself.
inline std::string Gif(unsigned w, unsigned h) {
  std::string s = "GIF89a";
  Put16(s, w);
  Put16(s, h);
  s += std::string("\x80\x00\x00", 3);              // two-entry global colour table
  s += std::string("\x00\x00\x00\xff\xff\xff", 6);  // black, white
  s += ',';
  Put16(s, 0);
  Put16(s, 0);
  Put16(s, w);
  Put16(s, h);
  s += std::string("\x00\x02\x02\x4c\x01\x00", 6);  // code size 2: clear, index 1, end
  s += ';';
  return s;
}

// A 24-bit BMP header for a w x h picture with no pixels after it.
inline std::string Bmp(int w, int h) {
  std::string s = "BM";
  Put32(s, 54);
  Put32(s, 0);
  Put32(s, 54);
  Put32(s, 40);
  Put32(s, static_cast<std::uint32_t>(w));
  Put32(s, static_cast<std::uint32_t>(h));
  Put16(s, 1);
  Put16(s, 24);
  for (int i = 0; i < 6; ++i) Put32(s, 0);
  return s;
}

// A real w x h JPEG, all grey.
inline std::string Jpeg(int w, int h) {
  wxLogNull quiet;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxInitAllImageHandlers();
  wxImage img(w, h, false);
  img.SetRGB(wxRect(0, 0, w, h), 128, 128, 128);
  wxMemoryOutputStream out;
  img.SaveFile(out, wxBITMAP_TYPE_JPEG);
  std::string s(out.GetSize(), '\0');
  out.CopyTo(s.data(), s.size());
  return s;
}

inline void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace testimg
