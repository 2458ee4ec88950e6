// Stands in for the maker's updater in the launcher's tests: writes the
// arguments it got, one a line, to updater-args.txt beside the path it was
// told is its own (argv[0]), as a real updater started by the launcher
// would find its folder. A copy whose bytes end in "\nEVIL\n" writes
// evil-ran.txt there instead: tests put such a copy where only an attacker
// would, and look for that file.
#include <fstream>
#include <iterator>
#include <string>

#include <cstdio>

int main(int argc, char** argv) {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  const std::string mark = "\nEVIL\n";
  const bool evil = bytes.size() >= mark.size() && bytes.compare(bytes.size() - mark.size(), mark.size(), mark) == 0;

  const std::string me = argv[0];
  const size_t slash = me.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : me.substr(0, slash);
  const std::string out = dir + (evil ? "/evil-ran.txt" : "/updater-args.txt");
  {
    std::ofstream f(out + ".tmp", std::ios::trunc);
    for (int i = 0; i < argc; ++i) f << argv[i] << "\n";
  }
  return std::rename((out + ".tmp").c_str(), out.c_str()) == 0 ? 0 : 1;
}
