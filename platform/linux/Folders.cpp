#include "platform/Folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace plat {
namespace {

// The user's home: HOME when it names a folder absolutely, else what the
// password database says; empty when neither does.
std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buf(static_cast<size_t>(size));
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return "";
}

}  // namespace

std::string UserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return xdg;
  const std::string home = HomeDir();
  return home.empty() ? "" : home + "/.config";
}

bool MakeFolder(const std::string& path, unsigned mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST;
}

bool MakeFolders(const std::string& path, unsigned mode) {
  std::string cur;
  std::stringstream ss(path);
  std::string part;
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    cur += "/" + part;
    if (!MakeFolder(cur, mode)) return false;
  }
  return true;
}

bool MakeUniqueFolder(const std::string& prefix, std::string& path) {
  std::string tmpl = prefix + "XXXXXX";
  if (!::mkdtemp(tmpl.data())) return false;
  path = tmpl;
  return true;
}

unsigned CreationMask() {
  // Setting the mask to learn it would change it for the other threads
  // meanwhile; the kernel says it in the process's status instead.
  std::string status;
  if (ReadWholeFile("/proc/self/status", 64 * 1024, status) == WholeFile::Ok) {
    const std::size_t at = status.find("\nUmask:");
    if (at != std::string::npos) return static_cast<unsigned>(std::strtoul(status.c_str() + at + 8, nullptr, 8)) & 0777;
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<unsigned>(mask) & 0777;
}

bool CanWriteIn(const std::string& folder) { return ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0; }

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

FileLock::~FileLock() {
  if (m_fd != kNoFile) ::close(m_fd);
}

bool FileLock::Lock(const std::string& path, bool wait) {
  for (;;) {
    if (m_fd != kNoFile) ::close(m_fd);
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
      m_fd = kNoFile;
      return false;
    }
    if (::flock(m_fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
      const int saved = errno;
      ::close(m_fd);
      m_fd = kNoFile;
      errno = saved;
      return false;
    }
    // The holder before us may have removed the file before letting go; the
    // lock is only ours if the name still leads to what we locked.
    struct stat held {
    }, named{};
    if (::fstat(m_fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return true;
    if (!wait) {
      ::close(m_fd);
      m_fd = kNoFile;
      errno = EWOULDBLOCK;
      return false;
    }
  }
}

bool FileLock::Take(const std::string& path) { return Lock(path, true); }

bool FileLock::TryTake(const std::string& path) { return Lock(path, false); }

}  // namespace plat
