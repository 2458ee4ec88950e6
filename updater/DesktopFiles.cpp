/*
 * Walks the share/ folder of a base folder, maps each name it knows to a place below the prefix,
 * and rewrites the file there when its bytes differ. The menu entry is a template, so the command
 * of the installed entry is read first and put into it before the two are compared. The first read
 * or write that fails ends the walk.
 */
#include "updater/DesktopFiles.h"

#include <filesystem>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/File.h"

namespace fs = std::filesystem;

namespace {

// Far above any of these files; a larger one is not one of them.
constexpr std::uint64_t kMaxDesktopFileBytes = 1024 * 1024;

// The size test comes first because the subtraction would wrap around for an s shorter than tail.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The menu entry's command as the install wrote it (quoted as the entry
// rules ask, for this prefix): kept as it is.
std::string ExecLine(const std::string& entry) {
  size_t at = 0;
  while (at < entry.size()) {
    const size_t end = entry.find('\n', at);
    const std::string line = entry.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // rfind from position 0 matches at the start of the line only, so "TryExec=" is passed over.
    // The first match wins: "Exec=/opt/zorvexc %u" gives "/opt/zorvexc %u".
    if (line.rfind("Exec=", 0) == 0) return line.substr(5);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

bool Put(const std::string& text, const std::string& path, unsigned mode, std::string& error) {
  const fs::path p(path);
  plat::AtomicFile out;
  // Link comes last, after the bytes are written and synced, so a failure before it gives the new
  // text no name.
  if (!out.Create(p.parent_path().string(), p.filename().string(), mode) || !out.Write(text.data(), text.size()) ||
      !out.Sync() || !out.Link()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

bool RefreshDesktopFiles(const std::string& baseFolder, const std::string& prefix, std::string& error) {
  const std::string share = baseFolder + "/share";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(share, ec)) {
    const std::string name = e.path().filename().string();
    std::string dest;
    unsigned mode = 0644;
    if (name == "zorvexc") {
      dest = prefix + "/bin/zorvexc";
      mode = 0755;
    } else if (EndsWith(name, ".metainfo.xml")) {
      dest = prefix + "/share/metainfo/" + name;
    } else if (name == "zorvexc.6.gz") {
      dest = prefix + "/share/man/man6/" + name;
    } else if (EndsWith(name, ".desktop.in")) {
      // Drops ".in": "zorvexc.desktop.in" is installed as "zorvexc.desktop".
      dest = prefix + "/share/applications/" + name.substr(0, name.size() - 3);
    } else {
      continue;
    }
    std::string installed, text;
    if (plat::ReadWholeFile(dest, kMaxDesktopFileBytes, installed) != plat::WholeFile::Ok) continue;
    if (plat::ReadWholeFile(e.path().string(), kMaxDesktopFileBytes, text) != plat::WholeFile::Ok) {
      error = "cannot read " + e.path().string();
      return false;
    }
    if (EndsWith(name, ".desktop.in")) {
      const std::string exec = ExecLine(installed);
      const std::string placeholder = std::string("@") + "ZC_EXEC@";
      const size_t at = text.find(placeholder);
      // Without a command to carry over, or a place to put it, the installed entry stays as it is
      // and the other files still get their turn.
      if (exec.empty() || at == std::string::npos) continue;
      text.replace(at, placeholder.size(), exec);
    }
    if (text != installed && !Put(text, dest, mode, error)) return false;
  }
  return true;
}
