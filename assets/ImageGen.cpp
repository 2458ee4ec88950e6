// Draws the game's sprites as pixel art and saves them as PNG under their
// ".zim" names; also writes the window icon as XPM source.
//
//   zc_imagegen OUT_DIR           UFO.zim, Fighter.zim, misile.zim, Explosion.zim
//   zc_imagegen --icon-xpm FILE   zorvexc_icon.xpm (committed; rerun by hand)
//
// The sizes of the images are the sizes of the objects in play, and the rules
// only work for some of them: assets/README.md says which and why.
#include <wx/image.h>
#include <wx/init.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Rgb {
  unsigned char r, g, b;
};

// '.' is the only black: the game keys out exact black on the UFO, missile
// and explosion, so nothing that must be seen may use it.
using Palette = std::map<char, Rgb>;

const Rgb kBlack{0, 0, 0};

using Art = std::vector<std::string>;

// Left halves of symmetric art: each row is completed by its mirror image.
Art Mirror(const Art& halves) {
  Art rows;
  for (const std::string& h : halves) rows.push_back(h + std::string(h.rbegin(), h.rend()));
  return rows;
}

void CheckArt(const char* name, const Art& art, const Palette& pal) {
  for (const auto& [ch, rgb] : pal) {
    if (ch != '.' && rgb.r == 0 && rgb.g == 0 && rgb.b == 0)
      throw std::runtime_error(std::string(name) + ": colour '" + ch + "' is the transparent black");
  }
  for (std::size_t y = 0; y < art.size(); ++y) {
    if (art[y].size() != art[0].size())
      throw std::runtime_error(std::string(name) + ": row " + std::to_string(y) + " is " +
                               std::to_string(art[y].size()) + " wide, row 0 is " + std::to_string(art[0].size()));
    for (char ch : art[y]) {
      if (pal.find(ch) == pal.end())
        throw std::runtime_error(std::string(name) + ": row " + std::to_string(y) + " uses unknown colour '" + ch +
                                 "'");
    }
  }
}

// Every art pixel becomes a scale x scale block: big, crisp pixels.
wxImage Render(const char* name, const Art& art, const Palette& pal, int scale) {
  CheckArt(name, art, pal);
  const int w = static_cast<int>(art[0].size());
  const int h = static_cast<int>(art.size());
  wxImage img(w * scale, h * scale, /*clear=*/true);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = pal.at(art[y][x]);
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx) img.SetRGB(x * scale + dx, y * scale + dy, c.r, c.g, c.b);
    }
  }
  return img;
}

// ------------------------------------------------------------------ art

const Palette kUfoPal = {
    {'.', kBlack},          {'c', {90, 200, 255}},  {'w', {240, 250, 255}},
    {'s', {205, 210, 225}}, {'m', {150, 155, 178}}, {'y', {255, 230, 40}},
    {'r', {255, 60, 60}},   {'d', {90, 95, 125}},   {'o', {255, 140, 20}},
};

// 28 x 14, drawn at 2x: 56 x 28.
const Art kUfo = {
    // clang-format off
    "...........cccccc...........",
    ".........ccwwcccccc.........",
    "........cwwccccccccc........",
    ".......cccccccccccccc.......",
    "....ssssssssssssssssssss....",
    "..ssmmmmmmmmmmmmmmmmmmmmss..",
    ".smmymmmrmmmymmrmmmymmmrmms.",
    "smmmmmmmmmmmmmmmmmmmmmmmmmms",
    ".dddddddddddddddddddddddddd.",
    "...dddddddddddddddddddddd...",
    ".....dddddddddddddddddd.....",
    ".......oo....oo....oo.......",
    "......oyyo..oyyo..oyyo......",
    ".......oo....oo....oo.......",
    // clang-format on
};

const Palette kFighterPal = {
    {'.', kBlack},        {'w', {210, 220, 235}}, {'c', {120, 220, 255}}, {'g', {60, 190, 90}},  {'b', {60, 90, 220}},
    {'r', {255, 50, 50}}, {'s', {120, 125, 145}}, {'o', {255, 140, 20}},  {'y', {255, 235, 80}},
};

// 32 x 28 (left halves), drawn at 2x: 64 x 56.
const Art kFighterHalves = {
    // clang-format off
    "...............w",
    "...............w",
    "..............wc",
    "..............wc",
    ".............wcc",
    ".............wcc",
    ".............www",
    "............wwww",
    "............gwww",
    "...........ggwww",
    "...........gwwww",
    "...r.......gwwww",
    "...w......ggwwww",
    "...w.....gggwwww",
    "..www...gggwwwww",
    "..www..ggggwwwww",
    "..wwwggggggwwwww",
    ".wwwwggggggwwbbw",
    ".wwwwwwwwwwwwbbw",
    "wwwwwwwwwwwwwwww",
    "wwwsswwwwwwwwwww",
    "wwwsswwwwwwwwwww",
    ".ww...wwwwwwwwww",
    "......ssss..ssss",
    "......ssss..ssss",
    ".......oo....oo.",
    ".......yo....oy.",
    "........o.....o.",
    // clang-format on
};

const Palette kMisilePal = {
    {'.', kBlack},        {'f', {220, 50, 50}},  {'s', {130, 135, 150}}, {'w', {230, 230, 235}},
    {'r', {255, 70, 40}}, {'o', {255, 140, 20}}, {'y', {255, 235, 80}},
};

// 8 x 24, drawn at 2x: 16 x 48. It falls warhead first, flame on top.
const Art kMisile = {
    // clang-format off
    "...yy...",
    "..yooy..",
    "...oo...",
    "..o..o..",
    "...yy...",
    "...oo...",
    ".f.ss.f.",
    "ff.ss.ff",
    "ffssssff",
    ".fswwsf.",
    "..swws..",
    "..swws..",
    "..swws..",
    "..swws..",
    "..swws..",
    "..swws..",
    "..swws..",
    "..swws..",
    ".fswwsf.",
    ".ffssff.",
    "..rrrr..",
    "..rrrr..",
    "...rr...",
    "...rr...",
    // clang-format on
};

const Palette kExplosionPal = {
    {'.', kBlack},         {'w', {255, 255, 220}}, {'y', {255, 230, 60}},
    {'o', {255, 140, 30}}, {'r', {220, 40, 20}},   {'k', {120, 30, 20}},
};

// Small integer hash: scattered pixels that are the same on every run.
unsigned Hash(int x, int y) {
  unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// 50 x 50, drawn at 2x: 100 x 100. A ragged fireball, hot at the centre,
// with sparks flying off its rim.
Art ExplosionArt() {
  const int n = 50;
  const double c = (n - 1) / 2.0;
  Art art(n, std::string(n, '.'));
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double dx = x - c, dy = y - c;
      const double r = std::sqrt(dx * dx + dy * dy);
      const double a = std::atan2(dy, dx);
      const double rim = 19.0 + 3.0 * std::sin(5 * a) + 2.0 * std::sin(9 * a + 1.3) + 1.5 * std::sin(13 * a + 0.4);
      const double f = r / rim;
      const unsigned h = Hash(x, y) % 100;
      char ch = '.';
      // clang-format off
      if (f < 0.30)
        ch = 'w';
      else if (f < 0.55)
        ch = h < 8 ? 'w' : 'y';
      else if (f < 0.78)
        ch = h < 10 ? 'y' : 'o';
      else if (f < 1.0)
        ch = h < 18 ? 'k' : 'r';
      else if (f < 1.25 && h < 12)
        ch = h < 5 ? 'y' : 'o';
      // clang-format on
      art[y][x] = ch;
    }
  }
  return art;
}

// The window icon, 32 x 32 (left halves): a UFO caught in the fighter's beam.
const Palette kIconPal = {
    {'.', kBlack},          {'c', {90, 200, 255}}, {'w', {220, 228, 240}}, {'s', {150, 155, 178}},
    {'m', {190, 195, 215}}, {'y', {255, 235, 60}}, {'r', {255, 60, 60}},   {'d', {90, 95, 125}},
    {'g', {60, 190, 90}},   {'b', {60, 90, 220}},  {'o', {255, 140, 20}},
};

const Art kIconHalves = {
    // clang-format off
    "................",
    "................",
    "..........cccccc",
    "........ccwwcccc",
    "......ssssssssss",
    "...ssmmmmmmmmmmm",
    "..smmymmmrmmmymm",
    "..ssmmmmmmmmmmmm",
    "....dddddddddddd",
    "......dddddddddd",
    "...............y",
    "...............y",
    "...............y",
    "...............y",
    "...............y",
    "...............y",
    "...............w",
    "..............wc",
    "..............wc",
    ".............www",
    "............gwww",
    "...r.......ggwww",
    "...w......gggwww",
    "..www....ggggwww",
    "..wwwwgggggggwww",
    ".wwwwwwwwwwwwwbb",
    "wwwwwwwwwwwwwwww",
    "wwwsswwwwwwwwwww",
    ".ww....wwwwwwwww",
    "........ss....ss",
    "........oo....oo",
    ".........y.....y",
    // clang-format on
};

// ---------------------------------------------------------------- output

void SavePng(const wxImage& img, const std::string& path) {
  if (!img.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) throw std::runtime_error("cannot write " + path);
}

void WriteIconXpm(const std::string& path) {
  const Art art = Mirror(kIconHalves);
  CheckArt("icon", art, kIconPal);
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << "/* XPM */\n"
         "/* Window icon of ZorvexC, written by assets/zc_imagegen --icon-xpm. */\n"
         "static const char* const zorvexc_icon_xpm[] = {\n";
  out << "\"" << art[0].size() << " " << art.size() << " " << kIconPal.size() << " 1\",\n";
  for (const auto& [ch, rgb] : kIconPal) {
    char colour[16];
    // clang-format off
    if (ch == '.')
      std::snprintf(colour, sizeof colour, "None");
    else
      std::snprintf(colour, sizeof colour, "#%02X%02X%02X", rgb.r, rgb.g, rgb.b);
    // clang-format on
    out << "\"" << ch << " c " << colour << "\",\n";
  }
  for (std::size_t y = 0; y < art.size(); ++y) out << "\"" << art[y] << "\"" << (y + 1 < art.size() ? ",\n" : "\n");
  out << "};\n";
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "--icon-xpm") {
      WriteIconXpm(argv[2]);
      return 0;
    }
    if (argc != 2) {
      std::fprintf(stderr, "usage: %s OUT_DIR | --icon-xpm FILE\n", argv[0]);
      return 2;
    }
    // A console initialisation is enough for wxImage; no display is opened.
    wxInitializer init;
    if (!init.IsOk()) throw std::runtime_error("wxWidgets failed to initialise");
    wxInitAllImageHandlers();
    const std::string dir = argv[1];
    SavePng(Render("UFO", kUfo, kUfoPal, 2), dir + "/UFO.zim");
    SavePng(Render("Fighter", Mirror(kFighterHalves), kFighterPal, 2), dir + "/Fighter.zim");
    SavePng(Render("misile", kMisile, kMisilePal, 2), dir + "/misile.zim");
    SavePng(Render("Explosion", ExplosionArt(), kExplosionPal, 2), dir + "/Explosion.zim");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zc_imagegen: %s\n", e.what());
    return 1;
  }
}
