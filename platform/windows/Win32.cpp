/*
 * Carries failures and file handles from the Win32 API over to the C runtime's terms, errno and
 * int descriptors.
 */
#include "platform/windows/Win32.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

namespace plat::win {

// Call it straight after the failing call, since another API call may replace the last error.
void SetErrnoFromLastError() {
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      errno = EACCES;
      break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EBUSY;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      errno = ENOSYS;
      break;
    // Unlisted codes still set errno, so no stale value remains.
    default:
      errno = EIO;
      break;
  }
}

int DescriptorFor(HANDLE handle, bool readOnly) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | (readOnly ? _O_RDONLY : _O_RDWR));
  // The handle is consumed on failure too: callers must never close it themselves.
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace plat::win
