// Writes the program's icon for the desktop's icon theme, one PNG per size
// that menus and launchers ask for, from the same 32 x 32 art as the window
// icon:
//   zc_icongen OUT_DIR NAME   ->   OUT_DIR/<n>x<n>/apps/NAME.png
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdio>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR NAME\n", argv[0]);
    return 2;
  }
  wxInitializer init;
  if (!init.IsOk()) return 1;
  wxInitAllImageHandlers();
  wxImage art(zorvexc_icon_xpm);
  if (!art.IsOk()) return 1;
  // The transparent colour becomes real transparency, so scaled edges blend.
  art.InitAlpha();
  for (int size : kSizes) {
    const wxString dir = wxString::Format("%s/%dx%d/apps", argv[1], size, size);
    if (!wxFileName::Mkdir(dir, 0755, wxPATH_MKDIR_FULL)) return 1;
    if (!Scaled(art, size).SaveFile(dir + "/" + argv[2] + ".png", wxBITMAP_TYPE_PNG)) return 1;
  }
  return 0;
}
