#include "updater/UpdateLeftovers.h"

#include <filesystem>

#include "platform/Folders.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kVersionsSuffix = "-versions";

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

InstallNames InstallNamesOf(const std::string& folder) {
  const fs::path path(folder);
  const fs::path parent = path.parent_path();
  const std::string parentName = parent.filename().string();
  const std::string suffix = kVersionsSuffix;
  std::error_code ec;
  if (parentName.size() > suffix.size() &&
      parentName.compare(parentName.size() - suffix.size(), suffix.size(), suffix) == 0) {
    const std::string name = parentName.substr(0, parentName.size() - suffix.size());
    if (fs::is_symlink(parent.parent_path() / name, ec)) return {parent.parent_path().string(), name};
  }
  return {parent.string(), path.filename().string()};
}

void RemoveLeftovers(const InstallNames& names) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(names.Versions(), ec)) {
    const std::string n = e.path().filename().string();
    // Half-unpacked releases, and the link of a first update that was cut
    // off before its exchange (it points nowhere useful yet).
    std::error_code one;
    if (StartsWith(n, ".staging-") || (fs::is_symlink(e.symlink_status(one)) && n != ".lock"))
      fs::remove_all(e.path(), one);
  }
  const std::string step = "." + names.name + ".new-";
  for (const auto& e : fs::directory_iterator(names.lib, ec)) {
    std::error_code one;
    if (StartsWith(e.path().filename().string(), step) && fs::is_symlink(e.symlink_status(one)))
      fs::remove(e.path(), one);
  }
}

void RemoveUpdateLeftovers(const std::string& baseFolder) {
  std::error_code ec;
  const fs::path folder = fs::canonical(baseFolder, ec);
  if (ec) return;
  const InstallNames names = InstallNamesOf(folder.string());
  const std::string versions = names.Versions();
  // Never updated and no update begun: nothing to look at (and nothing made
  // here, in a folder that may not be ours).
  if (!fs::is_directory(versions, ec)) return;
  const std::string lockPath = versions + "/.lock";
  plat::FileLock lock;
  if (!lock.TryTake(lockPath)) return;
  RemoveLeftovers(names);
  // Removed while held: an updater waiting for it takes a new one.
  fs::remove(lockPath, ec);
  // A first update that ended before its switch leaves an empty folder.
  if (!fs::is_symlink(names.Link(), ec)) fs::remove(versions, ec);
}
