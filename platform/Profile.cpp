#include "platform/Profile.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Message.h"
#include "platform/Translate.h"

// File form: a header line, then one line per entry,
//   section TAB entry TAB value
// with backslash, tab, line feed and carriage return escaped as \\ \t \n \r,
// so any text round-trips. Lines that do not parse are ignored. Files that
// went through an editor on another system are read as well: a byte-order
// mark at the start and carriage returns at line ends are dropped.

namespace plat {
namespace {

std::string g_company;
std::string g_saveError;  // why the last save failed, as the player is told

// text with its first %s replaced by each of args in turn.
std::string Fill(std::string text, std::initializer_list<std::string> args) {
  std::size_t from = 0;
  for (const std::string& arg : args) {
    const std::size_t at = text.find("%s", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, arg);
    from = at + arg.size();
  }
  return text;
}

// What the system's refusal to write in dir means to the player.
std::string WriteError(int err, const std::string& dir) {
  switch (err) {
    case EACCES:
    case EPERM:
      return Fill(Tr("the folder %s may not be written to."), {dir});
    case EROFS:
      return Fill(Tr("the folder %s is on a read-only disk."), {dir});
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return Tr("the disk is full.");
    default:
      return Fill(Tr("the system refused to write in %s (%s)."), {dir, std::generic_category().message(err)});
  }
}

using Key = std::pair<std::string, std::string>;
using Entries = std::map<Key, std::string>;

const char kHeader[] = "# profile of this program; edit at your own risk";
const char kFileName[] = "profile.ini";

std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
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
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

std::string ProfileDir() {
  const std::string root = UserConfigFolder();
  return root.empty() ? "" : root + "/" + g_company + "/" + AppName();
}

// Reads the whole file into text, or says why not. Only a regular file is
// read, and only up to kMaxProfileBytes.
ProfileState ReadFile(const std::string& path, std::string& text) {
  text.clear();
  if (path.empty()) return ProfileState::Missing;
  switch (ReadWholeFile(path, kMaxProfileBytes, text)) {
    case WholeFile::Ok:
      return ProfileState::Read;
    case WholeFile::Missing:
      return ProfileState::Missing;
    case WholeFile::Unreadable:
      break;
  }
  return ProfileState::Unreadable;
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

// Why the profile at path, which could not be read, is kept as it is.
std::string UnreadableError(const std::string& path) {
  InputFile file;
  std::uint64_t size = 0;
  if (file.Open(path) == FileOpen::Ok && FileSize(file.Handle(), size) &&
      size > static_cast<std::uint64_t>(kMaxProfileBytes)) {
    return Fill(Tr("%s is larger than 1 MiB; it is kept as it is."), {path});
  }
  return Fill(Tr("%s cannot be read; it is kept as it is."), {path});
}

bool WriteAll(const Entries& entries) {
  const std::string dir = ProfileDir();
  if (dir.empty()) {
    g_saveError = Tr("there is no home folder to keep them in.");
    return false;
  }
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [key, value] : entries)
    text += Escape(key.first) + "\t" + Escape(key.second) + "\t" + Escape(value) + "\n";
  // A larger file would be refused when it is read: the next start would
  // see none of it.
  if (text.size() > static_cast<std::size_t>(kMaxProfileBytes)) {
    g_saveError = Tr("they would take more than 1 MiB.");
    return false;
  }
  if (!MakeFolders(dir, 0700)) {
    g_saveError = WriteError(errno, dir);
    return false;
  }

  // Written beside the store without a name and put in its place in one
  // step, so a crash or a full disk leaves either the old store or the new
  // one, never a damaged one.
  AtomicFile file;
  bool ok = file.Create(dir, kFileName, 0600) && file.Write(text.data(), text.size()) && file.Sync() && file.Link();
  const int err = errno;
  file.Close();
  if (!ok) {
    g_saveError = WriteError(err, dir);
    return false;
  }
  SyncFolder(dir);  // the rename itself reaches the disk
  return true;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The passing name earlier versions gave the new file before its rename:
// the file's name, a dot and eight lower-case letters or digits.
bool IsOldPassingName(const std::string& name) {
  const std::string prefix = std::string(kFileName) + ".";
  if (name.size() != prefix.size() + 8 || !StartsWith(name, prefix)) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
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
  g_saveError.clear();
  Entries all;
  // What could not be read is never replaced: writing now would drop
  // whatever the file holds.
  if (ReadAll(all) == ProfileState::Unreadable) {
    g_saveError = UnreadableError(ProfilePath());
    return false;
  }
  for (const auto& [entry, value] : entries) all[{section, entry}] = value;
  return WriteAll(all);
}

std::string LastProfileSaveError() { return g_saveError; }

void TellProfileNotSaved() { MessageBox(Fill(Tr("Your settings could not be saved: %s"), {g_saveError})); }

void RemoveProfileLeftovers() {
  const std::string dir = ProfileDir();
  if (dir.empty()) return;
  RemoveStaleParts(dir, kFileName);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Only files: a link or folder of that form was not made by a save.
    if (IsOldPassingName(it->path().filename().string()) && !it->is_symlink(ec) && it->is_regular_file(ec)) {
      std::filesystem::remove(it->path(), ec);
    }
  }
}

}  // namespace plat
