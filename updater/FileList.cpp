/*
 * Fetches a release's file list, checks its hash before reading it, and fills a staging folder
 * from its entries. Each file is copied from the installed version or downloaded and inflated,
 * both by CopyBytes into an AtomicFile, and Settle hashes the result before it is linked. Entries
 * are handled in list order, which ParseFileList has checked, so a folder exists before its
 * contents are written. A second pass in reverse order sets the times once nothing more is
 * written.
 */
#include "updater/FileList.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>

#include "fetch/MinisignCheck.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/Folders.h"

namespace fs = std::filesystem;

namespace {

// Fits zlib's unsigned int counters, so the casts in CopyBytes lose nothing.
constexpr std::size_t kChunkBytes = 256 * 1024;

bool ParseNumber(const std::string& s, std::size_t maxDigits, std::uint64_t& value) {
  // stoull alone would accept leading blanks and a sign, and throws on overflow. Digits only, and
  // at most 15 of them at the calls here, rule out both.
  if (s.empty() || s.size() > maxDigits || s.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoull(s);
  return true;
}

// Names joined by "/" that stay below the folder they are read in.
bool IsInsidePath(const std::string& path) {
  if (path.empty() || path.size() > 1024) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // An empty name comes from a leading, trailing or doubled slash. "/etc" splits into "" and
    // "etc", so absolute paths are refused here too.
    if (name.empty() || name == "." || name == "..") return false;
    // Where char is signed, the bytes of UTF-8 names are negative and would count as below 0x20
    // without the cast.
    for (char c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// The next blank-ended field of line from at on.
bool Field(const std::string& line, std::size_t& at, std::string& field) {
  // The end of the line does not close a field: the last part is left for the caller, which takes
  // it as the path. Two blanks in a row give an empty field.
  const std::size_t blank = line.find(' ', at);
  if (blank == std::string::npos) return false;
  field = line.substr(at, blank - at);
  at = blank + 1;
  return true;
}

std::string HashText(const std::string& text) {
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     nullptr, 0);
  return Hex(digest.data(), digest.size());
}

// The new file's bytes are the listed ones: then it gets its mode and its
// name, and not before.
bool Settle(plat::AtomicFile& file, const FileEntry& e, unsigned mask, std::string& why) {
  std::array<unsigned char, kFileHashBytes> digest{};
  std::uint64_t size = 0;
  // Size and hash come from the written file, not from the buffers that fed it, so a short or
  // damaged write is caught as well.
  if (!file.MakeReadOnly() || !plat::FileSize(file.Handle(), size) || !HashFile(file.Handle(), digest)) {
    why = "cannot read back " + e.path;
    return false;
  }
  if (size != e.size || Hex(digest.data(), digest.size()) != e.blake2b) {
    why = e.path + " is not the file the list names";
    return false;
  }
  // The list's mode less the creation mask: 0755 under a mask of 027 becomes 0750.
  if (!file.SetMode(e.mode & ~mask) || !file.Link()) {
    why = "cannot write " + e.path;
    return false;
  }
  return true;
}

// Room for a piece of a file as it is read and as it is inflated, made
// once for all the files: a fresh one for each file costs more than the
// copy of a small one.
struct CopyBuffers {
  std::vector<unsigned char> in = std::vector<unsigned char>(kChunkBytes);
  std::vector<unsigned char> out = std::vector<unsigned char>(kChunkBytes);
};

// source's bytes (an open file) into file, at most limit of them, through
// inflate when packed (gzip); false when they are not a whole stream or
// more than limit.
bool CopyBytes(plat::FileHandle source, bool packed, std::uint64_t limit, plat::AtomicFile& file,
               CopyBuffers& buffers) {
  std::vector<unsigned char>&in = buffers.in, &out = buffers.out;
  std::uint64_t offset = 0, written = 0;
  z_stream z{};
  // 15 is the largest window and 16 more makes zlib accept the gzip wrapper only.
  if (packed && inflateInit2(&z, 15 + 16) != Z_OK) return false;
  bool ok = false, ended = false;
  while (!ended) {
    const long long got = plat::ReadAt(source, offset, in.data(), in.size());
    if (got < 0) break;
    offset += static_cast<std::uint64_t>(got);
    if (!packed) {
      written += static_cast<std::uint64_t>(got);
      // The limit is tested before the write, so a source that has grown is cut off. Only the
      // empty read at the end makes ok true; a source that is too short also passes here and is
      // left to Settle's size test.
      if (written > limit || !file.Write(in.data(), static_cast<std::size_t>(got))) break;
      ended = got == 0;
      ok = ended;
      continue;
    }
    if (got == 0) break;  // the stream stopped before its end
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(got);
    bool bad = false;
    // One piece of input can inflate to many pieces of output, so out is emptied and offered again
    // until the input is used up.
    while (z.avail_in > 0 && !ended && !bad) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      const std::size_t produced = out.size() - z.avail_out;
      written += produced;
      // Tested for each piece, so a small download cannot inflate without bound. With a limit of
      // 300000, a first full piece of 262144 is written; a second makes 524288 and is refused
      // unwritten.
      if ((rc != Z_OK && rc != Z_STREAM_END) || written > limit || !file.Write(out.data(), produced)) bad = true;
      ended = rc == Z_STREAM_END;
    }
    // Must come before ok is set: a last piece that passes the limit is both ended and bad.
    if (bad) break;
    ok = ended;
  }
  // The loop is left by break, never by return, so that the inflate state is freed on every way
  // out.
  if (packed) inflateEnd(&z);
  return ok;
}

}  // namespace

std::optional<std::vector<FileEntry>> ParseFileList(const std::string& text, std::string& why) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "zorvexc-files 1") {
    why = "it does not start as a file list";
    return std::nullopt;
  }
  std::vector<FileEntry> entries;
  // "." is there from the start, so top-level names need no line for the version folder before
  // them. Files go into named but not into folders, so a path below a listed file is refused.
  std::set<std::string> folders = {"."}, named;
  for (std::size_t number = 2; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    why = "line " + std::to_string(number) + " ";
    FileEntry e;
    std::string kind, mode, mtime, size, packed;
    std::size_t at = 0;
    std::uint64_t value = 0;
    // The order of the tests is the order of the fields: each Field call moves at on to the next
    // one.
    if (!Field(line, at, kind) || (kind != "d" && kind != "f") || !Field(line, at, mode) ||
        (mode != "755" && mode != "644") || !Field(line, at, mtime) || !ParseNumber(mtime, 12, value)) {
      why += "is not a file or folder";
      return std::nullopt;
    }
    e.folder = kind == "d";
    e.mode = mode == "755" ? 0755 : 0644;
    e.mtime = static_cast<std::int64_t>(value);
    if (!e.folder &&
        (!Field(line, at, size) || !ParseNumber(size, 15, e.size) || !Field(line, at, packed) ||
         !ParseNumber(packed, 15, e.packed) || !Field(line, at, e.blake2b) || !IsLowerHex(e.blake2b, 128))) {
      why += "is not a file with its sizes and hash";
      return std::nullopt;
    }
    e.path = line.substr(at);
    // "." is accepted for a folder only; IsInsidePath refuses it for a file.
    const bool self = e.folder && e.path == ".";
    if (!self && !IsInsidePath(e.path)) {
      why += "names a path outside the new version";
      return std::nullopt;
    }
    const std::size_t slash = e.path.rfind('/');
    // For "sound/boom.zsd" this looks up "sound", for a name without a slash ".".
    if (!self && !folders.count(slash == std::string::npos ? "." : e.path.substr(0, slash))) {
      why += "names a file whose folder is not listed before it";
      return std::nullopt;
    }
    if (!named.insert(e.path).second) {
      why += "names " + e.path + " a second time";
      return std::nullopt;
    }
    if (e.folder) folders.insert(e.path);
    entries.push_back(std::move(e));
  }
  // It still holds the "line N " of the last entry.
  why.clear();
  return entries;
}

FileListResult BuildFromFileList(const ReleaseInfo& info, const FileListBuild& build,
                                 const std::function<void(double)>& progress, const std::atomic<bool>& cancel) {
  FileListResult r;
  // A cancel can surface as a failed download or any other step, so the flag decides the kind, not
  // the place that failed.
  const auto failed = [&](const std::string& why) {
    r.kind = cancel ? FileListResult::Kind::Cancelled : FileListResult::Kind::Failed;
    r.error = why;
    return r;
  };
  if (sodium_init() < 0) return failed("no BLAKE2b");
  DownloadLimits limits = build.limits;
  limits.cancel = &cancel;
  CHttpDownLoad download;
  std::string text;
  if (!download.DownLoadText(build.base + info.fileList, text, kMaxFileListBytes, limits))
    return failed("the file list could not be fetched (" + download.m_strError + ")");
  // This ties the list to the release before any of it is parsed; the hashes in it then vouch for
  // the files.
  if (HashText(text) != info.fileListBlake2b) return failed("the file list is not the one the release names");
  std::string why;
  const std::optional<std::vector<FileEntry>> entries = ParseFileList(text, why);
  if (!entries) return failed("the file list cannot be used: " + why);

  // A file of the same size in the installed version may be the same file;
  // its hash, taken as it is copied, says whether it is.
  std::vector<bool> maybeSame(entries->size());
  std::uint64_t total = 0, toBring = 0;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const FileEntry& e = (*entries)[i];
    if (e.folder) continue;
    std::error_code ec;
    const fs::path had = fs::path(build.installed) / e.path;
    // symlink_status does not follow a link, so a symlink in the file's place is not taken as a
    // source.
    maybeSame[i] = fs::is_regular_file(fs::symlink_status(had, ec)) && fs::file_size(had, ec) == e.size && !ec;
    total += e.size;
    if (!maybeSame[i]) toBring += e.packed;
  }
  // Decided before staging is touched. toBring is a lower estimate: a file of equal size but other
  // content is not in it, yet will be downloaded.
  if (toBring > build.archiveSize) return failed("the changed files are larger than the archive");

  const unsigned mask = plat::CreationMask();
  CopyBuffers buffers;
  std::uint64_t done = 0;
  const auto tell = [&](std::uint64_t more) {
    // A list without files, or with empty ones only, has a total of 0 and reports no progress.
    if (progress && total > 0) progress(static_cast<double>(done + more) / static_cast<double>(total));
  };
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const FileEntry& e = (*entries)[i];
    if (cancel) return failed("cancelled");
    const fs::path target = fs::path(build.staging) / e.path;
    if (e.folder) {
      // mkdir takes the creation mask off, as tar's does.
      if (e.path != "." && !plat::MakeFolder(target.string(), e.mode)) return failed("cannot make " + e.path);
      continue;
    }
    ++r.files;
    const std::string dir = target.parent_path().string(), name = target.filename().string();
    bool placed = false;
    if (maybeSame[i]) {
      plat::InputFile had;
      plat::AtomicFile file;
      // A copy that fails or hashes differently is no error: it gets no name, placed stays false,
      // and the file is downloaded below.
      placed = had.Open((fs::path(build.installed) / e.path).string()) == plat::FileOpen::Ok &&
               file.Create(dir, name, 0600) && CopyBytes(had.Handle(), false, e.size, file, buffers) &&
               Settle(file, e, mask, why);
    }
    if (!placed) {
      DownloadLimits fileLimits = limits;
      fileLimits.maxBytes = std::max<std::uint64_t>(e.packed, 1);
      plat::AtomicFile packed, file;
      const DownloadProgress onBytes = [&](std::uint64_t received, std::uint64_t) {
        // Scales packed bytes to unpacked ones, the unit of total: with size 1000 and packed 400,
        // 100 bytes received count as 250. min keeps a file from counting for more than its size.
        tell(e.packed ? e.size * std::min(received, e.packed) / e.packed : 0);
        return !cancel;
      };
      // (under a name of its own: it is never linked, and the file's own
      // creation clears part files of the file's name)
      if (!download.DownLoadUnnamed(dir, name + ".gz", build.base + kFileObjectFolder + e.blake2b + ".gz", packed,
                                    fileLimits, onBytes))
        return failed(e.path + " could not be downloaded (" + download.m_strError + ")");
      std::uint64_t packedSize = 0;
      if (!plat::FileSize(packed.Handle(), packedSize)) return failed("cannot read the download of " + e.path);
      r.downloadedBytes += packedSize;
      ++r.downloadedFiles;
      // e.size caps what the download may inflate to.
      if (!file.Create(dir, name, 0600) || !CopyBytes(packed.Handle(), true, e.size, file, buffers))
        return failed("the download of " + e.path + " cannot be unpacked");
      // Unlike after a local copy, a mismatch here ends the build, as there is no other source to
      // try.
      if (!Settle(file, e, mask, why)) return failed(why);
    }
    done += e.size;
    tell(0);
  }

  // The times last, each folder's after what it holds (a folder comes
  // before its contents in the list): the new entries changed them.
  for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
    std::error_code ec;
    // last_write_time counts on the file clock, whose epoch need not be 1970, so the listed
    // seconds are converted.
    const auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(it->mtime)));
    fs::last_write_time(fs::path(build.staging) / it->path, when, ec);
    if (ec) return failed("cannot date " + it->path + " (" + ec.message() + ")");
  }
  // kind starts as Failed and becomes Built only here, after the last time is set.
  r.kind = FileListResult::Kind::Built;
  return r;
}
