/*
 * Turns the text of a release description into a checked ReleaseInfo, and parses and orders
 * version numbers. ParseReleaseInfo passes values through the small checkers here, so a caller
 * gets a record with its required fields or nullopt. The file list is judged more mildly: a bad
 * one is dropped and the rest stands. No signature is checked here.
 */
#include "updater/ReleaseInfo.h"

#include <cctype>
#include <sstream>

namespace {

// RunUpdate appends the archive name to a URL, so no slash may pass; refusing a leading dot also
// rules out "..".
bool IsPlainName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

// Printable UTF-8 on one line: no control character that could move a
// box's text around or cut a spoken sentence.
bool IsNoteText(const std::string& s) {
  if (s.size() > kMaxReleaseNotesBytes) return false;
  // Where char is signed, UTF-8 bytes above 0x7F are negative; without the cast they would count
  // as control characters.
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::string Hex(const unsigned char* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

bool IsLowerHex(const std::string& s, std::size_t length) {
  if (s.size() != length) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

const std::string& ReleaseInfo::Notes(const std::string& language) const {
  if (language == "ja") return notesJa.empty() ? notesEn : notesJa;
  return notesEn.empty() ? notesJa : notesEn;
}

std::optional<ReleaseVersion> ParseVersion(const std::string& text) {
  ReleaseVersion v{};
  std::size_t part = 0, digits = 0;
  for (char c : text) {
    if (c == '.') {
      // "1..2" stops here on digits == 0, and a third dot before v[3] could be touched.
      if (digits == 0 || ++part > 2) return std::nullopt;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      // No leading zeros, at most nine digits: the forms the build accepts.
      if ((digits == 1 && v[part] == 0) || ++digits > 9) return std::nullopt;
      // Nine digits reach at most 999999999, which fits even a 32-bit unsigned long.
      v[part] = v[part] * 10 + static_cast<unsigned long>(c - '0');
    } else {
      return std::nullopt;
    }
  }
  // Refuses "1.2" (part is 1), "1.2." (no digits after the last dot) and empty text.
  if (part != 2 || digits == 0) return std::nullopt;
  return v;
}

int CompareVersions(const ReleaseVersion& a, const ReleaseVersion& b) {
  // The first differing part decides, as a number: 1.10.0 is newer than 1.9.9.
  for (std::size_t i = 0; i < 3; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

std::optional<ReleaseInfo> ParseReleaseInfo(const std::string& text) {
  if (text.size() > kMaxReleaseInfoBytes) return std::nullopt;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "zorvexc-release 1") return std::nullopt;
  ReleaseInfo info;
  bool haveSize = false;
  std::string fileList, fileListHash;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) return std::nullopt;
    const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
    if (key == "version") {
      if (!ParseVersion(value)) return std::nullopt;
      info.version = value;
    } else if (key == "archive") {
      if (!IsPlainName(value)) return std::nullopt;
      info.archive = value;
    } else if (key == "size") {
      // Fifteen digits fit 64 bits, so stoull cannot throw.
      if (value.empty() || value.size() > 15 || value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
      info.size = std::stoull(value);
      haveSize = true;
    } else if (key == "blake2b") {
      if (!IsLowerHex(value, 128)) return std::nullopt;
      info.blake2b = value;
    } else if (key == "notes-en" || key == "notes-ja") {
      if (!IsNoteText(value)) return std::nullopt;
      (key == "notes-en" ? info.notesEn : info.notesJa) = value;
    } else if (key == "files") {
      fileList = value;
    } else if (key == "files-blake2b") {
      fileListHash = value;
    }
    // Other keys belong to later releases of this format; they are skipped.
  }
  // Zero is an accepted size, hence the separate haveSize.
  if (info.version.empty() || info.archive.empty() || !haveSize || info.blake2b.empty()) return std::nullopt;
  // A missing key leaves its string empty, which fails these checks, so both fields stay empty and
  // RunUpdate downloads the archive.
  if (IsPlainName(fileList) && IsLowerHex(fileListHash, 128)) {
    info.fileList = fileList;
    info.fileListBlake2b = fileListHash;
  }
  return info;
}
