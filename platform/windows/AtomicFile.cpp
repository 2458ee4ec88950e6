#include "platform/AtomicFile.h"

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/windows/Win32.h"

namespace plat {

using win::HandleOf;

namespace {

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The name's extension (".exe"), kept at the end of a part's name: a part
// that is started before it takes its name must still look like a program.
std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
}

bool WriteAll(HANDLE h, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

// "\\?\C:\..." for the NT rename call, which takes no relative or DOS path.
std::wstring NtPath(const std::string& path) {
  std::wstring wide = Widen(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  std::vector<wchar_t> full(32768);
  const DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return {};
  std::wstring abs(full.data(), n);
  if (abs.rfind(L"\\\\?\\", 0) == 0) abs = abs.substr(4);
  if (abs.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + abs.substr(2);
  return L"\\??\\" + abs;
}

// Renames the open file (the handle needs DELETE access) to target,
// replacing what had that name. By handle, so that it is surely our file
// that takes the name, whatever was done to its old name meanwhile.
bool RenameByHandle(HANDLE h, const std::string& target) {
  const std::wstring to = NtPath(target);
  if (to.empty()) return false;
  std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::copy(to.begin(), to.end(), info->FileName);
  if (!::SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buf.size()))) {
    win::SetErrnoFromLastError();
    return false;
  }
  return true;
}

// A new hidden file for name in dir, made exclusively (a planted file of
// that name makes it fail rather than be written through). Only we may
// write or rename it while it is open.
HANDLE CreatePart(const std::string& dir, const std::string& name, std::string& path) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string candidate = dir + "\\." + name + ".part-" + RandomName() + Extension(name);
    const HANDLE h = ::CreateFileW(Widen(candidate).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      path = candidate;
      return h;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  win::SetErrnoFromLastError();
  return INVALID_HANDLE_VALUE;
}

bool FlushOpened(const std::string& path, DWORD flags) {
  const HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = ::FlushFileBuffers(h) != 0;
  // File systems that keep no folder buffers of their own (FAT, some network
  // shares) refuse the call; their renames were written through already.
  if (!ok && (::GetLastError() == ERROR_INVALID_FUNCTION || ::GetLastError() == ERROR_NOT_SUPPORTED)) ok = true;
  ::CloseHandle(h);
  return ok;
}

}  // namespace

void RemoveStaleParts(const std::string& dir, const std::string& name) {
  WIN32_FIND_DATAW entry{};
  const HANDLE find = ::FindFirstFileW(Widen(dir + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  const std::string hiddenPart = "." + name + ".part-";
  const std::string hiddenLink = "." + name + ".new-";
  const std::string oldPart = name + ".part";
  do {
    const std::string found = Narrow(entry.cFileName);
    const bool stale = StartsWith(found, hiddenPart) || StartsWith(found, hiddenLink) ||
                       (StartsWith(found, oldPart) && found.size() == oldPart.size() + 6);
    // A part still open in another run is refused here and stays.
    if (stale && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      ::DeleteFileW(Widen(dir + "\\" + found).c_str());
    }
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
}

AtomicFile::~AtomicFile() { Close(); }

bool AtomicFile::Create(const std::string& dir, const std::string& name, unsigned mode) {
  Close();
  m_dir = dir.empty() ? "." : dir;
  while (m_dir.size() > 1 && (m_dir.back() == '/' || m_dir.back() == '\\')) m_dir.pop_back();
  m_name = name;
  m_mode = mode;
  m_linked = false;
  m_partPath.clear();
  RemoveStaleParts(m_dir, m_name);
  // Windows has no file without a name: a hidden part, which the next run
  // removes should we be killed before it takes its name.
  const HANDLE h = CreatePart(m_dir, m_name, m_partPath);
  if (h == INVALID_HANDLE_VALUE) return false;
  m_fd = win::DescriptorFor(h, false);
  if (m_fd < 0) {
    m_fd = kNoFile;
    ::DeleteFileW(Widen(m_partPath).c_str());
    m_partPath.clear();
    return false;
  }
  return true;
}

bool AtomicFile::Write(const void* data, std::size_t size) {
  return m_fd != kNoFile && WriteAll(HandleOf(m_fd), data, size);
}

bool AtomicFile::Sync() { return m_fd != kNoFile && ::FlushFileBuffers(HandleOf(m_fd)) != 0; }

bool AtomicFile::SetMode(unsigned mode) {
  // Windows has no permission bits to match: whether a file may be started
  // follows from its name (.exe), and who may write it from the folder's
  // access list, which the file inherits.
  if (m_fd == kNoFile) return false;
  m_mode = mode;
  return true;
}

bool AtomicFile::MakeReadOnly() {
  if (m_fd == kNoFile) return false;
  // No handle can be narrowed in place. A reader that shares everything
  // comes first (it must, while our writer is open), then the writer goes,
  // then a second reader that lets nobody write or rename: it can only be
  // had when no writer is left anywhere. Whatever another process did in
  // between is in the bytes that are checked after this.
  const HANDLE shared =
      ::ReOpenFile(HandleOf(m_fd), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (shared == INVALID_HANDLE_VALUE) return false;
  ::_close(m_fd);
  m_fd = kNoFile;
  const HANDLE ro = ::ReOpenFile(shared, GENERIC_READ | DELETE, FILE_SHARE_READ, 0);
  ::CloseHandle(shared);
  if (ro == INVALID_HANDLE_VALUE) {
    win::SetErrnoFromLastError();
    Close();
    return false;
  }
  m_fd = win::DescriptorFor(ro, true);
  if (m_fd < 0) {
    m_fd = kNoFile;
    Close();
    return false;
  }
  return true;
}

bool AtomicFile::Link() {
  if (m_fd == kNoFile || m_partPath.empty()) return false;
  if (!RenameByHandle(HandleOf(m_fd), m_dir + "\\" + m_name)) return false;
  m_partPath.clear();
  m_linked = true;
  return true;
}

void AtomicFile::Close() {
  if (m_fd != kNoFile) ::_close(m_fd);
  m_fd = kNoFile;
  // Only after the handle is gone: Windows deletes no open file.
  if (!m_partPath.empty() && !m_linked) ::DeleteFileW(Widen(m_partPath).c_str());
  m_partPath.clear();
}

bool ReplaceWithSymlink(const std::string& dir, const std::string& name, const std::string& target) {
  // A new link under a passing name, renamed over the old one. Links to
  // folders need Developer Mode or the privilege to make them.
  std::wstring to = Widen(target);
  std::replace(to.begin(), to.end(), L'/', L'\\');
  const std::string step = dir + "\\." + name + ".new-" + RandomName();
  const DWORD folderFlag = (::GetFileAttributesW(Widen(dir + "\\" + target).c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                   ::GetFileAttributesW(Widen(dir + "\\" + target).c_str()) != INVALID_FILE_ATTRIBUTES
                               ? SYMBOLIC_LINK_FLAG_DIRECTORY
                               : 0;
  if (!::CreateSymbolicLinkW(Widen(step).c_str(), to.c_str(),
                             folderFlag | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    win::SetErrnoFromLastError();
    return false;
  }
  if (!::MoveFileExW(Widen(step).c_str(), Widen(dir + "\\" + name).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    win::SetErrnoFromLastError();
    const int err = errno;
    if (folderFlag != 0) ::RemoveDirectoryW(Widen(step).c_str());
    else ::DeleteFileW(Widen(step).c_str());
    errno = err;
    return false;
  }
  return true;
}

bool WriteUniqueFile(const std::string& prefix, const std::string& contents, std::string& path) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string candidate = prefix + RandomName(6);
    const HANDLE h = ::CreateFileW(Widen(candidate).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    const bool ok = WriteAll(h, contents.data(), contents.size());
    if (!::CloseHandle(h) || !ok) {
      ::DeleteFileW(Widen(candidate).c_str());
      return false;
    }
    path = candidate;
    return true;
  }
  return false;
}

bool SyncFolder(const std::string& folder) { return FlushOpened(folder, 0); }

bool SyncPath(const std::string& path) { return FlushOpened(path, FILE_FLAG_OPEN_REPARSE_POINT); }

bool ExchangePaths(const std::string&, const std::string&) {
  // Windows cannot trade two names in one step (ReplaceFileW keeps a backup
  // but works on files only, and in several steps). Refused rather than
  // done in two renames that a crash could leave half done.
  errno = ENOSYS;
  return false;
}

}  // namespace plat
