#include "platform/Profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/Message.h"

// File form: a header line, then one line per entry,
//   section TAB entry TAB value
// with backslash, tab, line feed and carriage return escaped as \\ \t \n \r,
// so any text round-trips. Lines that do not parse are ignored. Files that
// went through an editor on another system are read as well: a byte-order
// mark at the start and carriage returns at line ends are dropped.

namespace plat {
namespace {

std::string g_company;

using Key = std::pair<std::string, std::string>;
using Entries = std::map<Key, std::string>;

const char kHeader[] = "# profile of this program; edit at your own risk";
const char kFileName[] = "profile.ini";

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

bool Unescape(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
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

// The user's home: HOME when it names a folder absolutely, else what the
// password database says. Empty when neither does: the profile is then kept
// nowhere rather than in whatever folder the program was started from.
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

std::string ConfigRoot() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return xdg;
  const std::string home = HomeDir();
  return home.empty() ? "" : home + "/.config";
}

std::string ProfileDir() {
  const std::string root = ConfigRoot();
  return root.empty() ? "" : root + "/" + g_company + "/" + AppName();
}

// Reads the whole file into text, or says why not. Only a regular file is
// read (a FIFO or a device in its place would block or never end), and only
// up to kMaxProfileBytes.
ProfileState ReadFile(const std::string& path, std::string& text) {
  text.clear();
  if (path.empty()) return ProfileState::Missing;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? ProfileState::Missing : ProfileState::Unreadable;
  struct stat st {};
  ProfileState state = ProfileState::Read;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxProfileBytes) {
    state = ProfileState::Unreadable;
  } else {
    // One more byte than allowed tells a file that grew past the limit.
    text.resize(static_cast<size_t>(kMaxProfileBytes) + 1);
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        state = ProfileState::Unreadable;
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (got > static_cast<size_t>(kMaxProfileBytes)) state = ProfileState::Unreadable;
    text.resize(state == ProfileState::Read ? got : 0);
  }
  ::close(fd);
  return state;
}

Entries Parse(const std::string& text) {
  Entries entries;
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::string section, entry, value;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    size_t end = eol;
    while (end > pos && text[end - 1] == '\r') --end;
    const std::string line = text.substr(pos, end - pos);
    pos = eol + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t t1 = line.find('\t');
    if (t1 == std::string::npos) continue;
    const size_t t2 = line.find('\t', t1 + 1);
    if (t2 == std::string::npos || line.find('\t', t2 + 1) != std::string::npos) continue;
    if (!Unescape(line.substr(0, t1), section) || !Unescape(line.substr(t1 + 1, t2 - t1 - 1), entry) ||
        !Unescape(line.substr(t2 + 1), value))
      continue;
    entries[{section, entry}] = value;
  }
  return entries;
}

ProfileState ReadAll(Entries& entries) {
  std::string text;
  const ProfileState state = ReadFile(ProfilePath(), text);
  entries = Parse(text);
  return state;
}

bool MakeDirs(const std::string& path) {
  std::string cur;
  std::stringstream ss(path);
  std::string part;
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    cur += "/" + part;
    if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool WriteBytes(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string RandomName() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Unpredictable names only make a clash unlikely; exclusive creation is
    // what keeps a planted file or link from being used.
    static unsigned counter = 0;
    const unsigned v = static_cast<unsigned>(getpid()) * 2654435761u + ++counter;
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(v >> (i * 4));
  }
  std::string name = std::string(kFileName) + ".";
  for (unsigned char b : bytes) name += kChars[b % (sizeof kChars - 1)];
  return name;
}

// Creates a new file in the folder under a fresh name, exclusively and
// without following a link: a planted file or link of that name makes the
// attempt fail instead of being written through.
int CreateNamed(int dirFd, std::string& name) {
  int fd = -1;
  for (int tries = 0; tries < 20; ++tries) {
    name = RandomName();
    fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  return fd;
}

// Puts text into a new file of the folder and returns its name, or "" on
// failure. Where the file system can, the file is written anonymously
// (O_TMPFILE) and given a name only once complete, so a kill never leaves a
// half-written file behind.
std::string WriteNewFile(int dirFd, const std::string& text) {
  std::string name;
  int fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const bool written = WriteBytes(fd, text) && ::fsync(fd) == 0;
    bool linked = false;
    bool cannotLink = false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int tries = 0; written && tries < 20 && !linked && !cannotLink; ++tries) {
      name = RandomName();
      linked = ::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
      cannotLink = !linked && errno != EEXIST;
    }
    if (::close(fd) != 0 && linked) {
      ::unlinkat(dirFd, name.c_str(), 0);
      return "";
    }
    if (linked) return name;
    if (!cannotLink) return "";
    // No /proc to name the anonymous file through: the named way below.
  }
  fd = CreateNamed(dirFd, name);
  if (fd < 0) return "";
  bool ok = WriteBytes(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlinkat(dirFd, name.c_str(), 0);
    return "";
  }
  return name;
}

bool WriteAll(const Entries& entries) {
  const std::string dir = ProfileDir();
  if (dir.empty() || !MakeDirs(dir)) return false;
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [key, value] : entries)
    text += Escape(key.first) + "\t" + Escape(key.second) + "\t" + Escape(value) + "\n";

  // Write beside the store and rename over it, so a crash or a full disk
  // leaves either the old store or the new one, never a damaged one.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  const std::string tmp = WriteNewFile(dirFd, text);
  bool ok = !tmp.empty();
  if (ok && ::renameat(dirFd, tmp.c_str(), dirFd, kFileName) != 0) {
    ::unlinkat(dirFd, tmp.c_str(), 0);
    ok = false;
  }
  if (ok) ::fsync(dirFd);  // the rename itself reaches the disk
  ::close(dirFd);
  return ok;
}

}  // namespace

void SetRegistryKey(const std::string& company) { g_company = company; }

std::string ProfilePath() {
  const std::string dir = ProfileDir();
  return dir.empty() ? "" : dir + "/" + kFileName;
}

ProfileState ReadProfileSection(const std::string& section, ProfileSection& entries) {
  Entries all;
  const ProfileState state = ReadAll(all);
  entries.clear();
  for (auto& [key, value] : all) {
    if (key.first == section) entries[key.second] = std::move(value);
  }
  return state;
}

bool WriteProfileSection(const std::string& section, const ProfileSection& entries) {
  Entries all;
  // What could not be read is never replaced: writing now would drop
  // whatever the file holds.
  if (ReadAll(all) == ProfileState::Unreadable) return false;
  for (const auto& [entry, value] : entries) all[{section, entry}] = value;
  return WriteAll(all);
}

std::string GetProfileString(const std::string& section, const std::string& entry,
                             const std::string& defaultValue) {
  ProfileSection entries;
  ReadProfileSection(section, entries);
  const auto it = entries.find(entry);
  return it == entries.end() ? defaultValue : it->second;
}

bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) {
  return WriteProfileSection(section, {{entry, value}});
}

}  // namespace plat
