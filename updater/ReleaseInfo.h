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
// The version sits inside the signed text, so an old signed file served
// again can never pass as a newer one.
struct ReleaseInfo {
  std::string version;
  std::string archive;  // a plain file name beside release.txt
  std::uint64_t size = 0;
  std::string blake2b;  // lower-case hex of the archive's BLAKE2b-512
};

inline constexpr const char* kReleaseInfoFile = "release.txt";
// A release.txt is a few lines; anything near this is not one.
inline constexpr std::size_t kMaxReleaseInfoBytes = 4096;

std::optional<ReleaseInfo> ParseReleaseInfo(const std::string& text);
