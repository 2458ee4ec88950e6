// A release file by file: the list the maker publishes beside the archive,
// and a new version folder built from it with the installed version's files
// wherever they are still the same, so that an update brings only the files
// that changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fetch/HttpDownload.h"
#include "updater/ReleaseInfo.h"

// The list ("files-1.2.3.txt"), named and hashed in the signed release.txt,
// one line for each folder and file the archive holds, each folder before
// what it holds:
//   zorvexc-files 1
//   d 755 <mtime> .                                 the version folder itself
//   d 755 <mtime> sound
//   f 644 <mtime> <size> <packed size> <blake2b hex> sound/boom.zsd
// Modes are 755 or 644 (less the creation mask, as tar gives them), times
// are seconds since 1970, and a path is names joined by "/" below the
// version folder (it may hold blanks: it is the rest of the line). The
// bytes of each file lie gzip-compressed under kFileObjectFolder as
// "<blake2b hex>.gz" beside the list (the packed size is that file's); a
// file that is in several releases is published once.
struct FileEntry {
  bool folder = false;
  unsigned mode = 0644;
  std::int64_t mtime = 0;
  std::uint64_t size = 0;    // files only
  std::uint64_t packed = 0;  // files only: the bytes to download
  std::string blake2b;       // files only: lower-case hex of the BLAKE2b-512
  std::string path;          // "." for the version folder itself
};

inline constexpr const char* kFileObjectFolder = "files/";
// 64 bytes of hash and a path on each line: this is room for some ten
// thousand files.
inline constexpr std::size_t kMaxFileListBytes = 2 * 1024 * 1024;

// The entries, or nullopt with why. The paths come from the download area:
// anything that could reach outside the new folder (absolute, "..", empty
// or "." names, a backslash, control characters), a name given twice or a
// file whose folder was not listed before it makes the whole list unusable.
std::optional<std::vector<FileEntry>> ParseFileList(const std::string& text, std::string& why);

struct FileListBuild {
  std::string base;       // the release's folder on the server, ending with "/"
  std::string installed;  // the current version folder
  std::string staging;    // the new, empty folder to fill
  DownloadLimits limits;
  // When the changed files come to more bytes than the archive, the
  // archive is the shorter road and this one gives way to it.
  std::uint64_t archiveSize = 0;
};

struct FileListResult {
  enum class Kind { Built, Cancelled, Failed };
  Kind kind = Kind::Failed;
  std::string error;  // Failed: why, for the log
  std::size_t files = 0;
  std::size_t downloadedFiles = 0;
  std::uint64_t downloadedBytes = 0;  // as they came over the network
};

// Fills build.staging from the list that info names: each file copied from
// the installed version when its bytes there hash as listed, else brought
// from the server and checked; then the listed modes and times. A file
// only takes its name once its bytes passed, so no file in the folder is
// ever one the maker did not list. progress is told the share done (0..1).
// On anything but Built the caller removes the staging folder.
FileListResult BuildFromFileList(const ReleaseInfo& info, const FileListBuild& build,
                                 const std::function<void(double)>& progress, const std::atomic<bool>& cancel);
