// The launcher's process-wide values and the steps of an update: read the
// command line, fetch the updater and its signature, check it, start it.
#pragma once

#include <string>
#include <vector>

#include "fetch/HttpDownload.h"
#include "fetch/UpdateReasons.h"
#include "platform/Translate.h"

// First part of the download URL; ends with "/". ZORVEX_DOWNLOAD_BASE
// overrides the built-in value, as it does for the game.
extern std::string g_strDownloadBase;
// The updater's file name, on the server and in our own folder.
extern std::string g_strUpdaterFile;
// Server folder of the product from "/SERVER_PATH=", with a trailing "/".
extern std::string g_strServerPath;
// Our arguments joined with single blanks: what the keys are looked up in.
extern std::string g_strCmdLine;
// Our arguments as received; the updater gets exactly these.
extern std::vector<std::string> g_arrArgs;
// "/NOMES=YES": a failed update stays silent.
extern bool g_bNoMessage;

// Shown when the network layer cannot start; always, since the command line
// (and so "/NOMES=") has not been read yet.
inline constexpr const char* kSocketInitFailed = ZC_TR_NOOP("Windows ソケットの初期化に失敗しました。");
// Shown when the updater could not be fetched or is not the maker's: the
// first line, with the reason (fetch/UpdateReasons.h) below it.
inline constexpr const char* kConnectFailed = ZC_TR_NOOP("接続に失敗しました。");
// A build made without the maker's key: nothing could ever pass the check,
// so nothing is fetched.
inline constexpr const char* kCannotUpdateItself = ZC_TR_NOOP("This copy cannot update itself.");
// Shown for a copy installed by a package (it carries kPackageMarker) or in
// a folder that we cannot write: nothing could be installed there, and its
// package manager brings the new versions.
inline constexpr const char* kUpdatedByPackageManager = ZC_TR_NOOP(
    "このゲームはすべてのユーザー向けにインストールされているため、ここからは更新できません。"
    "新しいバージョンはパッケージマネージャー（apt など）から入手してください。");
// The updater's own download limit: it is a small program, so a few times
// its size (the setting ZORVEX_UPDATER_MAX_MB) and never the archive's. The
// Windows build carries every library inside it (8 MB stripped).
#ifdef _WIN32
inline constexpr long kUpdaterMaxMb = 32;
#else
inline constexpr long kUpdaterMaxMb = 8;
#endif

// The value that follows key in line, up to the next " /" or the end; "" when
// the key is not there. The key is found wherever it stands.
std::string GetCommandValue(const std::string& line, const std::string& key);

// Starts the network layer; on failure shows kSocketInitFailed and returns
// false. The initialiser is replaceable so its failure can be exercised.
using NetworkInit = bool (*)();
bool InitNetwork(NetworkInit init = nullptr);

// Sets g_arrArgs, g_strCmdLine, g_strServerPath and g_bNoMessage.
void ReadCommandLine(const std::vector<std::string>& args);

// g_strDownloadBase + g_strServerPath + g_strUpdaterFile.
std::string UpdaterUrl();

// Why an update did not start.
enum class UpdateFailure {
  NoFailure,
  PackageManaged,  // a package's copy, or a folder we cannot write
  NoKey,           // a build without the maker's key
  NoConnection,
  NotOffered,  // the server answered, without the updater
  TooLarge,
  Stalled,  // the server stopped sending, or took longer than allowed
  NotSigned,
  NotSaved,
  NotStarted,  // proven, but it would not start (nothing is said)
};

// The launcher's limits for the updater: the settings' stall and time
// limits, and its own size cap.
DownloadLimits UpdaterLimits();

// The whole update without a word to the player: fetch the updater (under
// the name "Refitter.exe.part", which only a proven file leaves) and its
// signature, check the signature against publicKey (a minisign public key
// line), make it executable and start exactly the checked bytes with
// g_arrArgs, then rename it to "Refitter.exe" in our folder and wait until
// its window has been brought to the front or the search gave up. A failed
// download stays as "Refitter.exe.part", never executable, and is removed
// by the next run; the "Refitter.exe" already there is never touched by a
// failure. A package's copy (kPackageMarker in our folder) or a folder we
// cannot write fetches and writes nothing. Returns NoFailure once the updater
// was started.
UpdateFailure TryUpdate(const std::string& publicKey);

// What the player is told of a failure, in their language.
std::string FailureMessage(UpdateFailure failure);

// TryUpdate, then FailureMessage shown (and said) unless g_bNoMessage.
// Returns whether the updater was started.
bool PerformUpdate(const std::string& publicKey);

// Starts the game again from our folder ("ZorvexC" beside us), as the
// updater does after its own failures: the game ended when it started us.
bool RestartGame();
