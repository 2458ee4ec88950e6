#include "fetch/TempFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

namespace {

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string RandomSuffix() {
  static thread_local std::mt19937_64 gen(std::random_device{}());
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(10, 'x');
  for (char& c : s) c = kChars[gen() % (sizeof(kChars) - 1)];
  return s;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

void RemoveStaleParts(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const std::string hiddenPart = "." + name + ".part-";
  const std::string hiddenLink = "." + name + ".new-";
  const std::string oldPart = name + ".part";
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    const bool stale = StartsWith(entry, hiddenPart) || StartsWith(entry, hiddenLink) ||
                       (StartsWith(entry, oldPart) && entry.size() == oldPart.size() + 6);
    if (stale) ::unlinkat(::dirfd(d), entry.c_str(), 0);
  }
  ::closedir(d);
}

TempFile::~TempFile() { Close(); }

bool TempFile::Create(const std::string& dir, const std::string& name, unsigned mode) {
  Close();
  m_dir = dir.empty() ? "." : dir;
  if (m_dir.size() > 1 && m_dir.back() == '/') m_dir.pop_back();
  m_name = name;
  m_linked = false;
  m_partPath.clear();
  RemoveStaleParts(m_dir, m_name);
  m_fd = ::open(m_dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // This file system has no unnamed files: a hidden part, which the next
    // run removes should we be killed before it is renamed.
    std::string tmpl = m_dir + "/." + m_name + ".part-XXXXXX";
    m_fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (m_fd >= 0) m_partPath = tmpl;
  }
  if (m_fd < 0) return false;
  if (::fchmod(m_fd, mode) != 0) {
    Close();
    return false;
  }
  return true;
}

bool TempFile::MakeReadOnly() {
  if (m_fd < 0) return false;
  const int ro = ::open(ProcPath(m_fd).c_str(), O_RDONLY | O_CLOEXEC);
  if (ro < 0) return false;
  ::close(m_fd);
  m_fd = ro;
  return true;
}

bool TempFile::Link() {
  if (m_fd < 0) return false;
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
    const std::string step = m_dir + "/." + m_name + ".new-" + RandomSuffix();
    if (::linkat(AT_FDCWD, ProcPath(m_fd).c_str(), AT_FDCWD, step.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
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

void TempFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_partPath.empty() && !m_linked) ::unlink(m_partPath.c_str());
  m_partPath.clear();
}
