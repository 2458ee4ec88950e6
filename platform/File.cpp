#include "platform/File.h"

namespace plat {

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_handle = other.m_handle;
    other.m_handle = kNoFile;
  }
  return *this;
}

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
  // Room for the size it has now and one byte more, which tells a file that
  // grew since; the limit is a bound, not what every read sets aside.
  text.resize(static_cast<std::size_t>(size) + 1);
  long long got = ReadAt(file.Handle(), 0, text.data(), text.size());
  if (got == static_cast<long long>(text.size()) && size < maxBytes) {
    // It grew: the rest, up to one byte past the limit.
    const std::size_t had = text.size();
    text.resize(static_cast<std::size_t>(maxBytes) + 1);
    const long long more = ReadAt(file.Handle(), had, text.data() + had, text.size() - had);
    got = more < 0 ? -1 : got + more;
  }
  if (got < 0 || static_cast<std::uint64_t>(got) > maxBytes) {
    text.clear();
    return WholeFile::Unreadable;
  }
  text.resize(static_cast<std::size_t>(got));
  return WholeFile::Ok;
}

}  // namespace plat
