// Copies the body of a URL into a file or into memory, always fresh from the
// server, within limits that a hostile or broken server cannot stretch.
// Shared by the launcher and the updater.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace plat {
class AtomicFile;
}

struct DownloadLimits {
  // Giving up on a server that does not answer the connection.
  long connectSeconds = 15;
  // Giving up on a transfer that has received nothing for this long (the
  // setting ZORVEX_DOWNLOAD_STALL_SECONDS).
  long silenceSeconds = 30;
  // A body larger than this fails as soon as it is announced or passes it
  // (0: no cap). The default is the setting's built-in value.
  std::uint64_t maxBytes = static_cast<std::uint64_t>(ZC_DOWNLOAD_MAX_MB_DEFAULT) * 1024 * 1024;
  // The whole transfer, redirects included, takes no longer (0: no limit).
  long totalSeconds = ZC_DOWNLOAD_TIME_LIMIT_DEFAULT;
  // Set from another thread to give up at once (within about a second, how
  // often the transfer looks at it even while the server says nothing): a
  // game that closes does not wait for a slow server. nullptr: never.
  const std::atomic<bool>* cancel = nullptr;
};

// The built-in limits with the settings ZORVEX_DOWNLOAD_MAX_MB (megabytes),
// ZORVEX_DOWNLOAD_TIME_LIMIT and ZORVEX_DOWNLOAD_STALL_SECONDS (seconds)
// applied where they are set to a positive number.
DownloadLimits DownloadLimitsFromSettings();

// A positive whole number from the setting name, else builtIn.
long PositiveSetting(const char* name, long builtIn);

// Why a transfer failed, for a message that names the reason.
enum class DownloadFailure {
  NoFailure,
  NoConnection,  // the server could not be reached, or the connection broke
  HttpStatus,    // the server answered, but not with the file (404, 500, ...)
  TooLarge,      // more than maxBytes, announced or sent
  Stalled,       // nothing arrived for silenceSeconds
  TimeLimit,     // the whole transfer took longer than totalSeconds
  NotSaved,      // the local file could not be written
  Cancelled,     // the progress callback or the limits' cancel flag said stop
};

// Told as the body arrives: bytes so far and the announced size (0 when the
// server did not say). Returning false stops the transfer.
using DownloadProgress = std::function<bool(std::uint64_t received, std::uint64_t total)>;

class CHttpDownLoad {
 public:
  // Succeeds only when the server answered 200 and the whole body was saved.
  // The local file is written from its start and is never executable
  // afterwards; it takes its name only once the transfer has ended (it has
  // none while being written, so an interrupted run leaves nothing), and a
  // transfer that broke off leaves what was written so far.
  bool DownLoadFile(const std::string& strLocalPath, const std::string& strUrl,
                    const DownloadLimits& limits = DownloadLimitsFromSettings());

  // The body into out, a new file in folder strDir that is to take the name
  // strName there but has none yet (AtomicFile::Link gives it). On failure out
  // may still hold what arrived.
  bool DownLoadUnnamed(const std::string& strDir, const std::string& strName, const std::string& strUrl,
                       plat::AtomicFile& out, const DownloadLimits& limits = DownloadLimitsFromSettings(),
                       const DownloadProgress& progress = {});

  // The body of a 200 answer into out, at most maxBytes of it (more is a
  // failure).
  bool DownLoadText(const std::string& strUrl, std::string& out, size_t maxBytes,
                    const DownloadLimits& limits = DownloadLimitsFromSettings());

  // Why the last transfer failed, in words for a message ("" after success).
  std::string m_strError;
  // The same as a kind, for the player's message.
  DownloadFailure m_failure = DownloadFailure::NoFailure;
};
