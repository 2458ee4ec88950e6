#include "platform/Folders.h"

#include <io.h>
// The known folders' ids defined here (initguid): from libuuid they would
// bring its one object, whose second IID_IAccessible clashes with oleacc's.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cerrno>

#include "platform/AtomicFile.h"
#include "platform/windows/Win32.h"

namespace plat {

std::string UserConfigFolder() {
  // The roaming application data folder (%APPDATA%): settings follow the
  // player from one machine of a domain to the next, as the desktop's own do.
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path)) && path)
    folder = Narrow(path);
  ::CoTaskMemFree(path);
  return folder;
}

bool MakeFolder(const std::string& path, unsigned) {
  // Permission bits have no meaning here: a new folder takes its parent's
  // access list.
  if (::CreateDirectoryW(Widen(path).c_str(), nullptr)) return true;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return true;
  win::SetErrnoFromLastError();
  return false;
}

// Windows keeps no permission bits of that kind.
unsigned CreationMask() { return 0; }

bool MakeFolders(const std::string& path, unsigned mode) {
  // Every folder along the path after its root ("C:\", "\\server\share\").
  std::size_t pos = 0;
  if (path.size() >= 2 && path[1] == ':') {
    pos = 2;
  } else if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
    pos = path.find_first_of("\\/", 2);
    pos = pos == std::string::npos ? path.size() : path.find_first_of("\\/", pos + 1);
    if (pos == std::string::npos) pos = path.size();
  }
  while (pos < path.size()) {
    const std::size_t next = path.find_first_of("\\/", pos + 1);
    const std::string prefix = path.substr(0, next);
    pos = next == std::string::npos ? path.size() : next;
    if (prefix.empty() || prefix.back() == ':' || prefix.back() == '\\' || prefix.back() == '/') continue;
    if (!MakeFolder(prefix, mode)) return false;
  }
  return true;
}

bool MakeUniqueFolder(const std::string& prefix, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = prefix + RandomName(6);
    if (::CreateDirectoryW(Widen(candidate).c_str(), nullptr)) {
      path = candidate;
      return true;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  win::SetErrnoFromLastError();
  return false;
}

bool CanWriteIn(const std::string& folder) {
  // Access lists, inherited rights and UAC's virtualisation make an answer
  // from the folder's security data unreliable; making a file there is not.
  // It is gone again when its handle closes.
  const std::string probe = folder + "\\." + RandomName() + ".probe";
  const HANDLE h = ::CreateFileW(Widen(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    win::SetErrnoFromLastError();
    return false;
  }
  ::CloseHandle(h);
  return true;
}

bool IsExecutable(const std::string& path) {
  // Windows starts files by their kind, which the name says: a program file
  // (.exe) that is there and is not a folder. A name without the extension
  // stands for the .exe, as when the programs start each other.
  for (const std::string& name : {path, path + ".exe"}) {
    const std::wstring wide = Widen(name);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    DWORD kind = 0;
    if (::GetBinaryTypeW(wide.c_str(), &kind)) return true;
  }
  return false;
}

FileLock::~FileLock() {
  if (m_fd != kNoFile) ::_close(m_fd);
}

namespace {

// The whole range, waiting for the holder or not; released when the handle
// closes, also when the holder is killed.
bool LockFile(const std::string& path, bool wait, FileHandle& fd) {
  const HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    win::SetErrnoFromLastError();
    return false;
  }
  OVERLAPPED whole{};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!::LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
    win::SetErrnoFromLastError();
    ::CloseHandle(h);
    return false;
  }
  fd = win::DescriptorFor(h, false);
  return fd >= 0;
}

}  // namespace

bool FileLock::Take(const std::string& path) {
  if (m_fd != kNoFile) ::_close(m_fd);
  m_fd = kNoFile;
  if (!LockFile(path, true, m_fd)) m_fd = kNoFile;
  return m_fd != kNoFile;
}

bool FileLock::TryTake(const std::string& path) {
  if (m_fd != kNoFile) ::_close(m_fd);
  m_fd = kNoFile;
  if (!LockFile(path, false, m_fd)) m_fd = kNoFile;
  return m_fd != kNoFile;
}

}  // namespace plat
