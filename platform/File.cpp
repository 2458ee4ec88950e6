#include "platform/File.h"

namespace plat {

WholeFile ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::string& text) {
  text.clear();
  InputFile file;
  switch (file.Open(path)) {
    case FileOpen::Ok:
      break;
    case FileOpen::Missing:
      return WholeFile::Missing;
    case FileOpen::NotRegular:
    case FileOpen::Failed:
      return WholeFile::Unreadable;
  }
  std::uint64_t size = 0;
  if (!FileSize(file.Handle(), size) || size > maxBytes) return WholeFile::Unreadable;
  // One more byte than allowed tells a file that grew past the limit.
  text.resize(static_cast<std::size_t>(maxBytes) + 1);
  const long long got = ReadAt(file.Handle(), 0, text.data(), text.size());
  if (got < 0 || static_cast<std::uint64_t>(got) > maxBytes) {
    text.clear();
    return WholeFile::Unreadable;
  }
  text.resize(static_cast<std::size_t>(got));
  return WholeFile::Ok;
}

}  // namespace plat
