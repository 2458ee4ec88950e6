#include "updater/InstallTree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "updater/ReleaseInfo.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStagingPrefix = ".staging-";

std::string ReadVersionFile(const std::string& folder) {
  std::ifstream in(folder + "/version");
  std::string line;
  std::getline(in, line);
  return line;
}

std::string RandomName() {
  static std::mt19937_64 gen(std::random_device{}());
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(10, 'x');
  for (char& c : s) c = kChars[gen() % (sizeof(kChars) - 1)];
  return s;
}

// Makes the names in folder durable: after this a power cut cannot undo a
// rename or a new entry there.
bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Every file and folder below folder, and folder itself, on disk.
bool SyncTree(const std::string& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_symlink(ec)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) return false;
  }
  return !ec && SyncFolder(folder);
}

std::string Errno(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

}  // namespace

bool IsCompleteBaseFolder(const std::string& folder, const std::string& version) {
  return ReadVersionFile(folder) == version && ::access((folder + "/ZorvexC").c_str(), X_OK) == 0;
}

InstallTree::~InstallTree() {
  if (m_lockFd >= 0) ::close(m_lockFd);
}

bool InstallTree::Open(const std::string& startFolder) {
  std::error_code ec;
  const fs::path folder = fs::canonical(startFolder, ec);
  if (ec) {
    m_error = "the game's folder " + startFolder + " cannot be found";
    return false;
  }
  m_current = folder.string();
  m_version = ReadVersionFile(m_current);
  if (!ParseVersion(m_version)) {
    m_error = "the folder " + m_current + " is not an installed copy of the game (it has no version file)";
    return false;
  }

  // Either <lib>/<name>-versions/<version>, pointed at by <lib>/<name>, or
  // the plain folder <lib>/<name> of an install that never updated.
  const fs::path parent = folder.parent_path();
  const std::string parentName = parent.filename().string();
  const std::string suffix = "-versions";
  if (parentName.size() > suffix.size() &&
      parentName.compare(parentName.size() - suffix.size(), suffix.size(), suffix) == 0 &&
      fs::is_symlink(parent.parent_path() / parentName.substr(0, parentName.size() - suffix.size()), ec)) {
    m_versioned = true;
    m_lib = parent.parent_path().string();
    m_name = parentName.substr(0, parentName.size() - suffix.size());
    m_link = m_lib + "/" + m_name;
    if (fs::canonical(m_link, ec) != folder) {
      m_error = "the game in " + m_current + " is no longer the current version of " + m_link;
      return false;
    }
  } else {
    m_versioned = false;
    m_lib = parent.string();
    m_name = folder.filename().string();
    m_link = m_current;
  }
  m_versions = m_lib + "/" + m_name + suffix;

  if (::mkdir(m_versions.c_str(), 0755) != 0 && errno != EEXIST) {
    m_error = Errno("the folder " + m_versions + " cannot be made");
    return false;
  }
  // One updater at a time; a second one waits for the first.
  m_lockFd = ::open((m_versions + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX) != 0) {
    m_error = Errno("the update lock in " + m_versions + " cannot be taken");
    return false;
  }
  RemoveLeftovers();
  return true;
}

void InstallTree::RemoveLeftovers() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(m_versions, ec)) {
    const std::string n = e.path().filename().string();
    // Half-unpacked releases, and the link of a first update that was cut
    // off before its exchange (it points nowhere useful yet).
    if (n.rfind(kStagingPrefix, 0) == 0 || (fs::is_symlink(e.symlink_status(ec)) && n != ".lock"))
      fs::remove_all(e.path(), ec);
  }
  const std::string step = "." + m_name + ".new-";
  for (const auto& e : fs::directory_iterator(m_lib, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(step, 0) == 0 && fs::is_symlink(e.symlink_status(ec))) fs::remove(e.path(), ec);
  }
}

bool InstallTree::MakeStaging(std::string& path) {
  std::string tmpl = m_versions + "/" + kStagingPrefix + "XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    m_error = Errno("no room to unpack the new version in " + m_versions);
    return false;
  }
  ::chmod(tmpl.c_str(), 0755);
  path = tmpl;
  return true;
}

bool InstallTree::ConvertToVersioned() {
  // A link that will point at the current folder once it has moved, placed
  // where the folder moves to; then the two trade places in one step. Before
  // the exchange the plain folder is the game, after it the link is.
  const std::string moved = m_versions + "/" + m_version;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(moved, ec))) fs::remove_all(moved, ec);
  if (::symlink((m_name + "-versions/" + m_version).c_str(), moved.c_str()) != 0) {
    m_error = Errno("cannot prepare " + moved);
    return false;
  }
  if (!SyncFolder(m_versions) ||
      ::renameat2(AT_FDCWD, m_link.c_str(), AT_FDCWD, moved.c_str(), RENAME_EXCHANGE) != 0) {
    m_error = Errno("cannot move " + m_link + " into " + m_versions +
                       " (the file system must be able to exchange names)");
    ::unlink(moved.c_str());
    return false;
  }
  SyncFolder(m_lib);
  SyncFolder(m_versions);
  m_versioned = true;
  m_current = moved;
  return true;
}

bool InstallTree::SwitchTo(const std::string& version) {
  // A new link under a passing name, renamed over the old one: the name
  // always points at one complete version.
  const std::string step = m_lib + "/." + m_name + ".new-" + RandomName();
  if (::symlink((m_name + "-versions/" + version).c_str(), step.c_str()) != 0 ||
      ::rename(step.c_str(), m_link.c_str()) != 0) {
    m_error = Errno("cannot switch " + m_link + " to version " + version);
    ::unlink(step.c_str());
    return false;
  }
  if (!SyncFolder(m_lib)) {
    m_error = Errno("cannot make the switch to version " + version + " lasting");
    return false;
  }
  m_current = m_versions + "/" + version;
  m_version = version;
  return true;
}

std::vector<std::string> InstallTree::KeptVersions() const {
  std::vector<std::string> versions;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(m_versions, ec)) {
    const std::string n = e.path().filename().string();
    if (ParseVersion(n) && e.is_directory(ec) && !fs::is_symlink(e.symlink_status(ec))) versions.push_back(n);
  }
  return versions;
}

bool InstallTree::Install(const std::string& staging, const std::string& version) {
  if (!IsCompleteBaseFolder(staging, version)) {
    m_error = "the unpacked release is not a complete game of version " + version;
    return false;
  }
  // Everything unpacked is on disk before any name points at it.
  if (!SyncTree(staging)) {
    m_error = Errno("cannot write the new version to disk");
    return false;
  }
  if (!m_versioned && !ConvertToVersioned()) return false;

  // By its folder's name: that is what the link points at.
  const std::string previous = fs::path(m_current).filename().string();
  const std::string target = m_versions + "/" + version;
  std::error_code ec;
  // Left from an update that was rolled back: this one replaces it.
  if (version != previous && fs::exists(fs::symlink_status(target, ec))) fs::remove_all(target, ec);
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    m_error = Errno("cannot put the new version in place at " + target);
    return false;
  }
  if (!SyncFolder(m_versions)) {
    m_error = Errno("cannot make the new version lasting");
    return false;
  }
  if (!SwitchTo(version)) return false;

  // Only the new version and the one it replaced stay.
  for (const std::string& v : KeptVersions())
    if (v != version && v != previous) fs::remove_all(m_versions + "/" + v, ec);
  return true;
}

bool InstallTree::Rollback(std::string& toVersion) {
  if (!m_versioned) {
    m_error = "no earlier version is kept: this copy has never been updated";
    return false;
  }
  // The newest kept version below the current one; after a rollback the
  // newer one is still there, and this goes to it no further.
  const ReleaseVersion current = *ParseVersion(m_version);
  std::string best;
  for (const std::string& v : KeptVersions()) {
    if (CompareVersions(*ParseVersion(v), current) >= 0) continue;
    if (!IsCompleteBaseFolder(m_versions + "/" + v, v)) continue;
    if (best.empty() || CompareVersions(*ParseVersion(v), *ParseVersion(best)) > 0) best = v;
  }
  if (best.empty()) {
    m_error = "no earlier version is kept";
    return false;
  }
  if (!SwitchTo(best)) return false;
  toVersion = best;
  return true;
}
