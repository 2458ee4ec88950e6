// What a release says about itself: the small signed text that names the
// version, the archive and the archive's hash, and how versions are ordered.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// Three numbers, "1.2.3"; nothing else is a version.
using ReleaseVersion = std::array<unsigned long, 3>;
std::optional<ReleaseVersion> ParseVersion(const std::string& text);
// <0, 0 or >0 as a is older than, the same as or newer than b.
int CompareVersions(const ReleaseVersion& a, const ReleaseVersion& b);

// The published "release.txt":
//   zorvexc-release 1
//   version 1.2.3
//   archive zorvexc-1.2.3.tar.gz
//   size 1234567
//   blake2b <128 hex digits>
//   notes-en <one line of what is new, in English>      (optional)
//   notes-ja <the same in Japanese, UTF-8>               (optional)
//   files files-1.2.3.txt                                (optional, with:)
//   files-blake2b <128 hex digits>
// The version sits inside the signed text, so an old signed file served
// again can never pass as a newer one. Readers skip keys they do not know,
// so later releases add keys without locking out the updaters already out
// there; the notes came that way, and so did the file list (FileList.h):
// every file of the release one by one, so that an update brings only the
// files that changed. A list named without its hash, or either of the two
// malformed, is no list: the archive is still there.
struct ReleaseInfo {
  std::string version;
  std::string archive;     // a plain file name beside release.txt
  std::uint64_t size = 0;  // the archive's bytes: what an update downloads
  std::string blake2b;     // lower-case hex of the archive's BLAKE2b-512
  std::string notesEn;     // "" when the release says nothing
  std::string notesJa;
  std::string fileList;         // a plain file name beside release.txt; "" when none
  std::string fileListBlake2b;  // lower-case hex of the list's BLAKE2b-512

  // The notes for language ("ja" or "en"), else the other language's, so a
  // player hears something rather than nothing.
  const std::string& Notes(const std::string& language) const;
};

inline constexpr const char* kReleaseInfoFile = "release.txt";
// A release.txt is a few lines; anything near this is not one.
inline constexpr std::size_t kMaxReleaseInfoBytes = 4096;
// One language's notes: a sentence or two said before the player chooses,
// well inside kMaxReleaseInfoBytes together with the rest.
inline constexpr std::size_t kMaxReleaseNotesBytes = 1000;

std::optional<ReleaseInfo> ParseReleaseInfo(const std::string& text);

// Lower-case hex of n bytes, as release.txt and the file list write hashes.
std::string Hex(const unsigned char* p, std::size_t n);
// Whether s is exactly length lower-case hex digits.
bool IsLowerHex(const std::string& s, std::size_t length);
