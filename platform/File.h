// Files opened for reading. Every file the programs read by path is opened
// here, so that what may be opened is decided in one place: only regular
// files (a FIFO or a device in a file's place would block or never end), and
// opening itself never waits on one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// The system's number for an open file; kNoFile for none.
using FileHandle = int;
constexpr FileHandle kNoFile = -1;

enum class FileOpen {
  Ok,
  Missing,     // nothing by that name
  NotRegular,  // there, but a folder, FIFO, device or socket
  Failed,      // there, but it cannot be opened (permissions, ...)
};

// A regular file opened for reading; closed when it goes.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { Close(); }
  InputFile(InputFile&& other) noexcept : m_handle(other.m_handle) { other.m_handle = kNoFile; }
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  FileOpen Open(const std::string& path);
  bool IsOpen() const { return m_handle != kNoFile; }
  FileHandle Handle() const { return m_handle; }
  void Close();

 private:
  FileHandle m_handle = kNoFile;
};

// The size of the open file in bytes; false when it cannot be told.
bool FileSize(FileHandle file, std::uint64_t& size);

// Reads up to n bytes from offset on, without moving any shared position:
// the count read, fewer than n only at the end of the file; -1 on an error.
long long ReadAt(FileHandle file, std::uint64_t offset, void* dst, std::size_t n);

enum class WholeFile {
  Ok,
  Missing,     // nothing by that name
  Unreadable,  // there, but not a regular file we can read in full within the limit
};

// The whole regular file at path, when it is no larger than maxBytes (text
// is then empty otherwise).
WholeFile ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::string& text);

}  // namespace plat
