/*
 * Builds a file out of sight and gives it its real name in one step, so readers see either the old
 * contents or the complete new ones. The order is Create, Write, Sync, then Link; Close or the
 * destructor discards whatever was not linked. m_partPath tells the two ways apart: empty means an
 * unnamed file that Link has to name through /proc, otherwise it is a hidden part that Link
 * renames. SyncFolder is a separate step for making the new folder entry itself durable.
 */
#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace plat {
namespace {

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// write() may take only some of the bytes, so the loop goes on from where it stopped. A result of
// zero counts as failure, as it could otherwise repeat forever.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A hidden part file for name in dir, created exclusively (a planted file
// or link of that name makes it fail instead of being written through).
int CreatePart(const std::string& dir, const std::string& name, std::string& path) {
  // mkostemp replaces the six X's in place, so afterwards tmpl holds the real name. path is left
  // alone on failure.
  std::string tmpl = dir + "/." + name + ".part-XXXXXX";
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) path = tmpl;
  return fd;
}

bool SyncOpened(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// A part still being written matches as well, so only one writer per name may be at work at a
// time.
void RemoveStaleParts(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const std::string hiddenPart = "." + name + ".part-";
  const std::string hiddenLink = "." + name + ".new-";
  const std::string oldPart = name + ".part";
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    // The older pattern also needs exactly six more characters: for "save", "save.partAb12Cd" (9 +
    // 6 = 15) goes, while "save.parts" stays.
    const bool stale = StartsWith(entry, hiddenPart) || StartsWith(entry, hiddenLink) ||
                       (StartsWith(entry, oldPart) && entry.size() == oldPart.size() + 6);
    if (stale) ::unlinkat(::dirfd(d), entry.c_str(), 0);
  }
  ::closedir(d);
}

AtomicFile::~AtomicFile() { Close(); }

bool AtomicFile::Create(const std::string& dir, const std::string& name, unsigned mode) {
  Close();
  m_dir = dir.empty() ? "." : dir;
  if (m_dir.size() > 1 && m_dir.back() == '/') m_dir.pop_back();
  m_name = name;
  m_mode = mode;
  m_linked = false;
  m_partPath.clear();
  RemoveStaleParts(m_dir, m_name);
  // Read access is needed too, since LinkCopy may have to read the bytes back. The kernel frees an
  // unnamed file by itself if we end before linking it.
  m_fd = ::open(m_dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // This file system has no unnamed files: a hidden part, which the next
    // run removes should we be killed before it is renamed.
    m_fd = CreatePart(m_dir, m_name, m_partPath);
  }
  if (m_fd < 0) {
    m_fd = kNoFile;
    return false;
  }
  // Unlike a mode given at creation, fchmod is not narrowed by the process's umask.
  if (::fchmod(m_fd, mode) != 0) {
    Close();
    return false;
  }
  return true;
}

bool AtomicFile::Write(const void* data, std::size_t size) { return m_fd != kNoFile && WriteAll(m_fd, data, size); }

bool AtomicFile::Sync() { return m_fd != kNoFile && ::fsync(m_fd) == 0; }

bool AtomicFile::SetMode(unsigned mode) {
  if (m_fd == kNoFile || ::fchmod(m_fd, mode) != 0) return false;
  m_mode = mode;
  return true;
}

// Swaps the descriptor for a read-only one on the same file; Linux refuses to execute a file that
// is open for writing. Write fails from here on, while Sync and Link still work. If reopening
// fails, the old descriptor stays in use.
bool AtomicFile::MakeReadOnly() {
  if (m_fd == kNoFile) return false;
  const int ro = ::open(ProcPath(m_fd).c_str(), O_RDONLY | O_CLOEXEC);
  if (ro < 0) return false;
  ::close(m_fd);
  m_fd = ro;
  return true;
}

bool AtomicFile::Link() {
  if (m_fd == kNoFile) return false;
  const std::string target = m_dir + "/" + m_name;
  if (!m_partPath.empty()) {
    if (::rename(m_partPath.c_str(), target.c_str()) != 0) return false;
    m_partPath.clear();
    m_linked = true;
    return true;
  }
  // A link cannot replace a file, so the file is linked in under a hidden
  // name first and renamed over the target.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string step = m_dir + "/." + m_name + ".new-" + RandomName();
    // The /proc entry is itself a symbolic link; without AT_SYMLINK_FOLLOW the call would try to
    // link that entry instead of the file.
    if (::linkat(AT_FDCWD, ProcPath(m_fd).c_str(), AT_FDCWD, step.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      // No /proc to name the unnamed file through: its bytes go into a
      // named copy instead.
      if (errno == ENOENT) return LinkCopy(target);
      return false;
    }
    if (::rename(step.c_str(), target.c_str()) != 0) {
      ::unlink(step.c_str());
      return false;
    }
    m_linked = true;
    return true;
  }
  return false;
}

// ReadAt takes explicit offsets, so the descriptor's own position does not matter. A file of
// 100000 bytes is copied as 65536, then 34464, and the following read of 0 ends the loop with ok
// still true.
bool AtomicFile::LinkCopy(const std::string& target) {
  std::string part;
  const int fd = CreatePart(m_dir, m_name, part);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, m_mode) == 0;
  std::array<char, 64 * 1024> buf;
  for (std::uint64_t offset = 0; ok;) {
    const long long n = ReadAt(m_fd, offset, buf.data(), buf.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = WriteAll(fd, buf.data(), static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  // close() can report a late write error, so it has to succeed before the copy may replace the
  // target.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(part.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(part.c_str());
    return false;
  }
  m_linked = true;
  return true;
}

void AtomicFile::Close() {
  if (m_fd != kNoFile) ::close(m_fd);
  m_fd = kNoFile;
  // Only a hidden part needs removing by name; once linked, the file must stay.
  if (!m_partPath.empty() && !m_linked) ::unlink(m_partPath.c_str());
  m_partPath.clear();
}

bool ReplaceWithSymlink(const std::string& dir, const std::string& name, const std::string& target) {
  // A new link under a passing name, renamed over the old one.
  const std::string step = dir + "/." + name + ".new-" + RandomName();
  if (::symlink(target.c_str(), step.c_str()) != 0) return false;
  if (::rename(step.c_str(), (dir + "/" + name).c_str()) != 0) {
    // unlink may overwrite errno, and the caller should see why the rename failed.
    const int err = errno;
    ::unlink(step.c_str());
    errno = err;
    return false;
  }
  return true;
}

// prefix includes the folder. path is set only on success, and the contents are not synced to
// disk.
bool WriteUniqueFile(const std::string& prefix, const std::string& contents, std::string& path) {
  std::string tmpl = prefix + "XXXXXX";
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, contents.data(), contents.size());
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(tmpl.c_str());
    return false;
  }
  path = tmpl;
  return true;
}

bool SyncFolder(const std::string& folder) { return SyncOpened(folder, O_DIRECTORY); }

bool SyncPath(const std::string& path) { return SyncOpened(path, O_NOFOLLOW); }

// Swaps two existing paths atomically; both have to be on the same file system.
bool ExchangePaths(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace plat
