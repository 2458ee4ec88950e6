#include "updater/InstallTree.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "updater/ReleaseInfo.h"
#include "updater/UpdateLeftovers.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStagingPrefix = ".staging-";  // (the leftovers' own name for them)

// A version file holds one short line; anything else in its place (a FIFO,
// a huge file) is no version.
constexpr std::uint64_t kMaxVersionFileBytes = 64;

std::string ReadVersionFile(const std::string& folder) {
  std::string text;
  if (plat::ReadWholeFile(folder + "/version", kMaxVersionFileBytes, text) != plat::WholeFile::Ok) return "";
  return text.substr(0, text.find('\n'));
}

// Every file and folder below folder, and folder itself, on disk.
bool SyncTree(const std::string& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_symlink(ec)) continue;
    if (!plat::SyncPath(it->path().string())) return false;
  }
  return !ec && plat::SyncFolder(folder);
}

std::string Errno(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

}  // namespace

bool IsCompleteBaseFolder(const std::string& folder, const std::string& version) {
  return ReadVersionFile(folder) == version && plat::IsExecutable(folder + "/ZorvexC");
}

InstallTree::~InstallTree() = default;

bool InstallTree::Open(const std::string& startFolder) {
  std::error_code ec;
  const fs::path folder = fs::canonical(startFolder, ec);
  if (ec) {
    m_error = "the game's folder " + startFolder + " cannot be found";
    return false;
  }
  if (!ParseVersion(ReadVersionFile(folder.string()))) {
    m_error = "the folder " + folder.string() + " is not an installed copy of the game (it has no version file)";
    return false;
  }

  // Only the names are taken from here; what they hold is read under the lock.
  const InstallNames names = InstallNamesOf(folder.string());
  m_lib = names.lib;
  m_name = names.name;
  m_link = names.Link();
  if (folder != fs::path(m_link) && fs::canonical(m_link, ec) != folder) {
    m_error = "the game in " + folder.string() + " is no longer the current version of " + m_link;
    return false;
  }
  m_versions = names.Versions();

  // One updater at a time; a second one waits for the first. The same lock
  // for both layouts, and everything else is read only once it is held:
  // what the first one did is what the second one finds. (A game starting
  // meanwhile may remove an empty versions folder: then once more.)
  bool locked = false;
  for (int attempt = 0; attempt < 3 && !locked; ++attempt) {
    if (!plat::MakeFolder(m_versions, 0755)) {
      m_error = Errno("the folder " + m_versions + " cannot be made");
      return false;
    }
    locked = m_lock.Take(m_versions + "/.lock");
    if (!locked && errno != ENOENT) break;
  }
  if (!locked) {
    m_error = Errno("the update lock in " + m_versions + " cannot be taken");
    return false;
  }
  m_versioned = fs::is_symlink(m_link, ec);
  const fs::path current = fs::canonical(m_link, ec);
  if (ec) {
    m_error = "the game's folder " + m_link + " cannot be found";
    return false;
  }
  m_current = current.string();
  m_version = ReadVersionFile(m_current);
  if (!ParseVersion(m_version)) {
    m_error = "the folder " + m_current + " is not an installed copy of the game (it has no version file)";
    return false;
  }
  m_changedSinceStart = current != folder;
  RemoveLeftovers({m_lib, m_name});
  return true;
}

bool InstallTree::MakeStaging(std::string& path) {
  std::string made;
  if (!plat::MakeUniqueFolder(m_versions + "/" + kStagingPrefix, made)) {
    m_error = Errno("no room to unpack the new version in " + m_versions);
    return false;
  }
  std::error_code ec;
  fs::permissions(made,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  ec);
  path = made;
  return true;
}

bool InstallTree::ConvertToVersioned() {
  // A link that will point at the current folder once it has moved, placed
  // where the folder moves to; then the two trade places in one step. Before
  // the exchange the plain folder is the game, after it the link is.
  const std::string moved = m_versions + "/" + m_version;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(moved, ec))) fs::remove_all(moved, ec);
  fs::create_directory_symlink(m_name + "-versions/" + m_version, moved, ec);
  if (ec) {
    m_error = "cannot prepare " + moved + " (" + ec.message() + ")";
    return false;
  }
  if (!plat::SyncFolder(m_versions) || !plat::ExchangePaths(m_link, moved)) {
    m_error =
        Errno("cannot move " + m_link + " into " + m_versions + " (the file system must be able to exchange names)");
    fs::remove(moved, ec);
    return false;
  }
  plat::SyncFolder(m_lib);
  plat::SyncFolder(m_versions);
  m_versioned = true;
  m_current = moved;
  return true;
}

bool InstallTree::SwitchTo(const std::string& version) {
  // A new link under a passing name, renamed over the old one: the name
  // always points at one complete version.
  if (!plat::ReplaceWithSymlink(m_lib, m_name, m_name + "-versions/" + version)) {
    m_error = Errno("cannot switch " + m_link + " to version " + version);
    return false;
  }
  if (!plat::SyncFolder(m_lib)) {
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
  fs::rename(staging, target, ec);
  if (ec) {
    m_error = "cannot put the new version in place at " + target + " (" + ec.message() + ")";
    return false;
  }
  if (!plat::SyncFolder(m_versions)) {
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
