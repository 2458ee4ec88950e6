#include "updater/Refitter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "fetch/MinisignCheck.h"
#include "platform/AtomicFile.h"
#include "platform/Process.h"
#include "platform/Speech.h"
#include "platform/Version.h"
#include "updater/DesktopFiles.h"
#include "updater/FileList.h"
#include "updater/InstallTree.h"
#include "updater/ReleaseInfo.h"
#include "updater/UpdateOffer.h"

namespace fs = std::filesystem;

namespace {

// A .minisig file is a few hundred bytes.
constexpr std::size_t kMaxSignatureBytes = 16 * 1024;

UpdateOutcome Failed(const std::string& why, const std::string& gameFolder) {
  UpdateOutcome o;
  o.kind = UpdateOutcome::kFailed;
  o.message = "The update could not be installed: " + why + ".\nThe installed version is unchanged.";
  o.gameFolder = gameFolder;
  return o;
}

// Unpacks the archive open as file (a gzip-compressed tar) into folder.
bool Unpack(plat::FileHandle file, const std::string& folder, std::string& error) {
  int exitCode = -1;
  if (!plat::RunWithInput(
          "tar", {"--extract", "--gzip", "--file=-", "--directory", folder, "--no-same-owner", "--no-same-permissions"},
          file, exitCode)) {
    error = std::string("cannot start tar (") + std::strerror(errno) + ")";
    return false;
  }
  if (exitCode != 0) {
    error = "the new version could not be unpacked";
    return false;
  }
  return true;
}

}  // namespace

std::string StartFolderFromArgv0(const std::string& argv0) {
  const size_t slash = argv0.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : argv0.substr(0, slash);
}

std::string ServerPathFromArgs(const std::vector<std::string>& args) {
  static const std::string kKey = "/SERVER_PATH=";
  for (const std::string& a : args) {
    if (a.compare(0, kKey.size(), kKey) != 0) continue;
    std::string value = a.substr(kKey.size());
    if (!value.empty() && value.back() != '/') value += '/';
    return value;
  }
  return "";
}

UpdateOutcome RunUpdate(const UpdateSettings& settings, const UpdateProgress& progress,
                        const std::atomic<bool>& cancel) {
  progress(0, "Looking at the installed game");
  InstallTree tree;
  if (!tree.Open(settings.startFolder)) return Failed(tree.m_error, "");
  const std::string installed = tree.InstalledVersion();
  const std::string game = tree.LinkPath();
  // Up to the switch, a stop leaves the installed version as it was.
  const auto cancelled = [&] {
    UpdateOutcome o;
    o.kind = UpdateOutcome::kCancelled;
    o.message = "The update was cancelled. ZorvexC " + installed + " stays installed.";
    o.gameFolder = game;
    return o;
  };

  if (settings.publicKey.empty()) return Failed("this copy was built without the maker's key", game);

  // The release's own word on its version, signed.
  progress(2, "Asking for the newest version");
  const std::string base = settings.downloadBase + settings.serverPath;
  const SignedRelease release = FetchSignedRelease(settings.publicKey, base, settings.limits);
  switch (release.outcome) {
    case SignedRelease::Outcome::NotFetched:
      return cancel ? cancelled() : Failed("the release could not be fetched (" + release.error + ")", game);
    case SignedRelease::Outcome::NotSigned:
      return Failed("the release is not signed by the maker", game);
    case SignedRelease::Outcome::Unreadable:
      return Failed("the release description cannot be read", game);
    case SignedRelease::Outcome::Ok:
      break;
  }
  const std::optional<ReleaseInfo> info = release.info;

  // Never back, never the same again: a release of an older version signed
  // long ago and served once more is refused here.
  if (CompareVersions(*ParseVersion(info->version), *ParseVersion(installed)) <= 0) {
    UpdateOutcome o;
    o.kind = UpdateOutcome::kUpToDate;
    o.message =
        "ZorvexC " + installed + " is up to date (the newest release is " + info->version + "). Nothing was changed.";
    // An updater that ran while we waited for the lock installed it, and
    // started the game: a second one would only stand in its way.
    o.gameFolder = tree.ChangedSinceStart() ? "" : game;
    return o;
  }
  if (cancel) return cancelled();

  DownloadLimits limits = settings.limits;
  if (limits.maxBytes > 0 && info->size > limits.maxBytes)
    return Failed("version " + info->version + " is larger than the download limit", game);
  limits.maxBytes = info->size;

  // File by file when the release lists its files: only the changed ones
  // come over the network. Whatever goes wrong on that road, the archive
  // is the way on; the player only sees the step's words change.
  std::string staging;
  bool built = false;
  std::string downloading = "Downloading version " + info->version;
  if (!info->fileList.empty()) {
    progress(5, downloading);
    if (!tree.MakeStaging(staging)) return Failed(tree.m_error, game);
    int lastPercent = 5;
    const FileListResult r = BuildFromFileList(
        *info, {base, tree.CurrentFolder(), staging, settings.limits, info->size},
        [&](double done) {
          const int percent = 5 + static_cast<int>(90 * done);
          if (percent != lastPercent) {
            lastPercent = percent;
            progress(percent, downloading);
          }
        },
        cancel);
    built = r.kind == FileListResult::Kind::Built;
    if (built) {
      std::fprintf(stderr,
                   "Refitter: version %s file by file: %zu of %zu files downloaded, %llu bytes (the archive: %llu)\n",
                   info->version.c_str(), r.downloadedFiles, r.files,
                   static_cast<unsigned long long>(r.downloadedBytes), static_cast<unsigned long long>(info->size));
    } else {
      std::error_code ec;
      fs::remove_all(staging, ec);
      staging.clear();
      if (cancel) return cancelled();
      std::fprintf(stderr, "Refitter: the archive instead of the file list: %s\n", r.error.c_str());
      downloading = "Downloading version " + info->version + " in one piece";
    }
  }

  if (!built) {
    CHttpDownLoad download;
    progress(5, downloading);
    const std::string archiveUrl = base + info->archive;
    plat::AtomicFile archive;
    int lastPercent = 5;
    const DownloadProgress onBytes = [&](std::uint64_t received, std::uint64_t) {
      const int percent = 5 + static_cast<int>(info->size ? 75 * received / info->size : 0);
      if (percent != lastPercent) {
        lastPercent = percent;
        progress(percent, downloading);
      }
      return !cancel;
    };
    std::string archiveSignature;
    if (!download.DownLoadUnnamed(tree.VersionsDir(), info->archive, archiveUrl, archive, limits, onBytes) ||
        !download.DownLoadText(archiveUrl + ".minisig", archiveSignature, kMaxSignatureBytes, settings.limits))
      return cancel
                 ? cancelled()
                 : Failed("version " + info->version + " could not be downloaded (" + download.m_strError + ")", game);

    progress(80, "Checking version " + info->version);
    std::array<unsigned char, kFileHashBytes> digest{};
    if (!archive.MakeReadOnly() ||
        VerifyMinisignFd(settings.publicKey, archiveSignature, archive.Handle()) != SignatureCheck::kOk ||
        !HashFile(archive.Handle(), digest) || Hex(digest.data(), digest.size()) != info->blake2b)
      return Failed("the download of version " + info->version + " is not the one the maker signed", game);

    if (cancel) return cancelled();

    progress(85, "Unpacking version " + info->version);
    std::string error;
    if (!tree.MakeStaging(staging)) return Failed(tree.m_error, game);
    const bool unpacked = Unpack(archive.Handle(), staging, error);
    archive.Close();
    if (!unpacked || cancel) {
      std::error_code ec;
      fs::remove_all(staging, ec);
      return cancel ? cancelled() : Failed(error, game);
    }
  }

  progress(95, "Switching to version " + info->version);
  if (!tree.Install(staging, info->version)) {
    std::error_code ec;
    fs::remove_all(staging, ec);
    return Failed(tree.m_error, game);
  }

  // The command, menu entry, metainfo and manual of a per-user install
  // (<prefix>/lib/zorvexc) follow; the new version runs whether or not
  // they could.
  const fs::path lib(tree.LinkPath());
  if (lib.parent_path().filename() == "lib") {
    std::string refreshError;
    if (!RefreshDesktopFiles(tree.CurrentFolder(), lib.parent_path().parent_path().string(), refreshError))
      std::fprintf(stderr, "Refitter: %s\n", refreshError.c_str());
  }

  progress(100, "Version " + info->version + " is installed");
  UpdateOutcome o;
  o.kind = UpdateOutcome::kInstalled;
  o.message = "ZorvexC " + info->version + " is installed (it was " + installed + ").";
  // Asked for while the switch was being made: the player hears why it
  // went on.
  if (cancel) o.message += " It was too late to cancel: the new version was already in place.";
  o.gameFolder = game;
  return o;
}

UpdateOutcome RunRollback(const std::string& startFolder) {
  InstallTree tree;
  if (!tree.Open(startFolder)) return Failed(tree.m_error, "");
  const std::string from = tree.InstalledVersion();
  std::string to;
  UpdateOutcome o;
  o.gameFolder = tree.LinkPath();
  if (!tree.Rollback(to)) {
    o.kind = UpdateOutcome::kFailed;
    o.message = "Cannot go back: " + tree.m_error + ". ZorvexC " + from + " stays.";
    return o;
  }
  o.kind = UpdateOutcome::kInstalled;
  o.message = "ZorvexC is back at version " + to + " (it was " + from + ").";
  return o;
}

UpdateProgress SpokenSteps(UpdateProgress show) {
  return [show = std::move(show), last = std::string()](int percent, const std::string& status) mutable {
    if (show) show(percent, status);
    if (status == last) return;
    last = status;
    // Each step is heard whole, after the one before it; they are few (not
    // every percent), so the words stay close to the work.
    speech::SayUnlessScreenReader(status, speech::Priority::kMessage);
  };
}

bool StartGame(const std::string& folder) { return plat::StartDetached(folder + "/ZorvexC", folder); }
