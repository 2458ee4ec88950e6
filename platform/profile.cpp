/*
 * Keeps string settings in one text file per company and application, with no copy in memory
 * between calls. A lookup parses the whole file; a store parses it, changes one entry and writes
 * everything anew. Between the two the entries travel as a map sorted by section, then entry,
 * which fixes the order of lines. The company key is shared state and enters the path at every
 * call, so it must be set before the first read or write.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "platform/message.h"

// File form: a header line, then one line per entry,
//   section TAB entry TAB value
// with backslash, tab, line feed and carriage return escaped as \\ \t \n \r,
// so any text round-trips. Lines that do not parse are ignored.

namespace plat {
namespace {

std::string g_company;

using Key = std::pair<std::string, std::string>;
using Entries = std::map<Key, std::string>;

const char kHeader[] = "# profile of this program; edit at your own risk";

std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Reverses Escape. On false, out holds only what was decoded before the bad escape, so the caller
// must drop it.
bool Unescape(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // Taking the pair in one step keeps an escaped backslash from starting another escape: two
    // backslashes and an n give a backslash and an n, not a line feed.
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

std::string ConfigRoot() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks.
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config";
}

std::string ProfileDir() { return ConfigRoot() + "/" + g_company + "/" + AppName(); }

Entries ReadAll() {
  Entries entries;
  std::ifstream in(ProfilePath(), std::ios::binary);
  // A file that cannot be opened reads as empty, so lookups give their defaults.
  if (!in) return entries;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t t1 = line.find('\t');
    if (t1 == std::string::npos) continue;
    const size_t t2 = line.find('\t', t1 + 1);
    // Exactly two tabs may occur, since Escape leaves none in the data. For a, tab, bc, tab, d: t1
    // is 1, t2 is 4, and the entry is 4 - 1 - 1 = 2 characters long.
    if (t2 == std::string::npos || line.find('\t', t2 + 1) != std::string::npos) continue;
    std::string section, entry, value;
    if (!Unescape(line.substr(0, t1), section) || !Unescape(line.substr(t1 + 1, t2 - t1 - 1), entry) ||
        !Unescape(line.substr(t2 + 1), value))
      continue;
    // The last of several lines with the same key wins.
    entries[{section, entry}] = value;
  }
  return entries;
}

bool MakeDirs(const std::string& path) {
  std::string cur;
  std::stringstream ss(path);
  std::string part;
  if (!path.empty() && path[0] == '/') cur = "";
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    cur += "/" + part;
    if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool WriteAll(const Entries& entries) {
  const std::string dir = ProfileDir();
  if (!MakeDirs(dir)) return false;
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [key, value] : entries)
    text += Escape(key.first) + "\t" + Escape(key.second) + "\t" + Escape(value) + "\n";

  // Write beside the store and rename over it, so a crash or a full disk
  // leaves either the old store or the new one, never a damaged one.
  const std::string tmp = ProfilePath() + ".tmp";
  // O_TRUNC clears what an interrupted run may have left under this fixed name.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    // A write may take fewer bytes than offered; the next round continues after them.
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), ProfilePath().c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

void SetRegistryKey(const std::string& company) { g_company = company; }

std::string ProfilePath() { return ProfileDir() + "/profile.ini"; }

std::string GetProfileString(const std::string& section, const std::string& entry,
                             const std::string& defaultValue) {
  const Entries entries = ReadAll();
  const auto it = entries.find({section, entry});
  return it == entries.end() ? defaultValue : it->second;
}

// Comment lines and lines that did not parse are not carried over into the rewritten file.
bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) {
  Entries entries = ReadAll();
  entries[{section, entry}] = value;
  return WriteAll(entries);
}

}  // namespace plat
