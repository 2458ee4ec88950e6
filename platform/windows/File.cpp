#include "platform/File.h"

#include <io.h>

#include <algorithm>

#include "platform/windows/Win32.h"

namespace plat {

using win::HandleOf;

FileOpen InputFile::Open(const std::string& path) {
  Close();
  // Others may read and rename the file meanwhile, but not write it: what we
  // read is what was there when we opened it. Backup semantics let a folder
  // open too, so that it is told apart from a file that cannot be opened.
  const HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? FileOpen::Missing : FileOpen::Failed;
  }
  // A device (CON, NUL, COM1), a pipe or a folder in a file's place: only
  // files on a disk are read, so nothing we read can block or never end.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(h);
    return FileOpen::NotRegular;
  }
  const int fd = win::DescriptorFor(h, true);
  if (fd < 0) return FileOpen::Failed;
  m_handle = fd;
  return FileOpen::Ok;
}

void InputFile::Close() {
  if (m_handle != kNoFile) ::_close(m_handle);
  m_handle = kNoFile;
}

bool FileSize(FileHandle file, std::uint64_t& size) {
  LARGE_INTEGER n{};
  if (file == kNoFile || !::GetFileSizeEx(HandleOf(file), &n) || n.QuadPart < 0) return false;
  size = static_cast<std::uint64_t>(n.QuadPart);
  return true;
}

long long ReadAt(FileHandle file, std::uint64_t offset, void* dst, std::size_t n) {
  if (file == kNoFile) return -1;
  const HANDLE h = HandleOf(file);
  std::size_t done = 0;
  auto* out = static_cast<unsigned char*>(dst);
  while (done < n) {
    // The offset goes with each read; every read in the programs says where
    // it reads, so the handle's own position means nothing to them.
    const std::uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(h, out + done, want, &got, &where)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<long long>(done);
}

}  // namespace plat
