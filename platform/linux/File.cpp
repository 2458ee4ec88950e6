/*
 * Opens regular files for reading and reads them at explicit offsets. Open examines the descriptor
 * it already holds, not the path, so the file that was checked is the one that gets read.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

FileOpen InputFile::Open(const std::string& path) {
  Close();
  // Non-blocking, so that a FIFO in the file's place cannot hold us in
  // open() before the check below turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? FileOpen::Missing : FileOpen::Failed;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return FileOpen::Failed;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileOpen::NotRegular;
  }
  m_handle = fd;
  return FileOpen::Ok;
}

void InputFile::Close() {
  if (m_handle != kNoFile) ::close(m_handle);
  m_handle = kNoFile;
}

bool FileSize(FileHandle file, std::uint64_t& size) {
  struct stat st {};
  if (::fstat(file, &st) != 0 || st.st_size < 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// A count below n means the end of the file: 20 bytes asked for at offset 90 of a 100-byte file
// give 10. An error returns -1 even if some bytes have already arrived in dst.
long long ReadAt(FileHandle file, std::uint64_t offset, void* dst, std::size_t n) {
  std::size_t done = 0;
  auto* out = static_cast<unsigned char*>(dst);
  while (done < n) {
    const ssize_t got = ::pread(file, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(done);
}

}  // namespace plat
