// Writes the program's icon for the desktop's icon theme, one PNG per size
// that menus and launchers ask for, from the same 32 x 32 art as the window
// icon:
//   zc_icongen OUT_DIR NAME   ->   OUT_DIR/<n>x<n>/apps/NAME.png
// and the Windows programs' icon, all of Windows' sizes in one file:
//   zc_icongen --ico FILE.ico
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/zorvexc_icon.xpm"

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Pixel art stays crisp when blown up by whole steps; a size between steps
// is reached by enlarging to the next whole step and averaging down, which
// keeps the edges even instead of smearing or doubling odd rows.
wxImage Scaled(const wxImage& art, int size) {
  const int step = (size + art.GetWidth() - 1) / art.GetWidth();
  wxImage img = art.Scale(art.GetWidth() * step, art.GetHeight() * step, wxIMAGE_QUALITY_NEAREST);
  if (img.GetWidth() != size) img.Rescale(size, size, wxIMAGE_QUALITY_BOX_AVERAGE);
  return img;
}

void PutLe(std::vector<unsigned char>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// An .ico file whose images are PNGs (Windows Vista and later read them):
// the header, one directory entry per size, then the images.
bool WriteIco(const wxImage& art, const char* path) {
  constexpr int kIcoSizes[] = {16, 24, 32, 48, 64, 256};
  constexpr std::size_t kCount = sizeof kIcoSizes / sizeof kIcoSizes[0];
  std::vector<std::vector<unsigned char>> images;
  for (int size : kIcoSizes) {
    wxMemoryOutputStream png;
    if (!Scaled(art, size).SaveFile(png, wxBITMAP_TYPE_PNG)) return false;
    std::vector<unsigned char> bytes(png.GetSize());
    png.CopyTo(bytes.data(), bytes.size());
    images.push_back(std::move(bytes));
  }
  std::vector<unsigned char> out;
  PutLe(out, 0, 2);       // reserved
  PutLe(out, 1, 2);       // an icon, not a cursor
  PutLe(out, kCount, 2);  // images
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    const int size = kIcoSizes[i];
    out.push_back(static_cast<unsigned char>(size == 256 ? 0 : size));  // 0 stands for 256
    out.push_back(static_cast<unsigned char>(size == 256 ? 0 : size));
    PutLe(out, 0, 1);   // no palette
    PutLe(out, 0, 1);   // reserved
    PutLe(out, 1, 2);   // colour planes
    PutLe(out, 32, 2);  // bits per pixel
    PutLe(out, static_cast<std::uint32_t>(images[i].size()), 4);
    PutLe(out, offset, 4);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  wxFFile file(path, "wb");
  return file.IsOpened() && file.Write(out.data(), out.size()) == out.size() && file.Close();
}

}  // namespace

int main(int argc, char** argv) {
  const bool ico = argc == 3 && std::strcmp(argv[1], "--ico") == 0;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR NAME | --ico FILE.ico\n", argv[0]);
    return 2;
  }
  wxInitializer init;
  if (!init.IsOk()) return 1;
  wxInitAllImageHandlers();
  wxImage art(zorvexc_icon_xpm);
  if (!art.IsOk()) return 1;
  // The transparent colour becomes real transparency, so scaled edges blend.
  art.InitAlpha();
  if (ico) return WriteIco(art, argv[2]) ? 0 : 1;
  for (int size : kSizes) {
    const wxString dir = wxString::Format("%s/%dx%d/apps", argv[1], size, size);
    if (!wxFileName::Mkdir(dir, 0755, wxPATH_MKDIR_FULL)) return 1;
    if (!Scaled(art, size).SaveFile(dir + "/" + argv[2] + ".png", wxBITMAP_TYPE_PNG)) return 1;
  }
  return 0;
}
