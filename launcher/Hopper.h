// The launcher's process-wide values and the steps of an update: read the
// command line, fetch the updater and its signature, check it, start it.
#pragma once

#include <string>
#include <vector>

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
// Shown when the updater could not be fetched or is not the maker's.
inline constexpr const char* kConnectFailed = ZC_TR_NOOP("接続に失敗しました。");
// Shown when the game lives in a folder that we cannot write, as in an
// installation for all users: nothing could be installed there, and its
// package manager brings the new versions.
inline constexpr const char* kUpdatedByPackageManager = ZC_TR_NOOP(
    "このゲームはすべてのユーザー向けにインストールされているため、ここからは更新できません。"
    "新しいバージョンはパッケージマネージャー（apt など）から入手してください。");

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

// The whole update: fetch the updater and its signature, check the
// signature against publicKey (a minisign public key line), make it
// executable and start exactly the checked bytes with g_arrArgs, then save
// it as "Refitter.exe" in our folder and wait until its window has been
// brought to the front or the search gave up. Downloads keep to the limits
// of DownloadLimitsFromSettings. On any failure before the start shows
// kConnectFailed unless g_bNoMessage (what arrived is saved, never
// executable). When our folder cannot be written (an installation for all
// users) nothing is fetched and kUpdatedByPackageManager is shown instead,
// again unless g_bNoMessage. Returns whether the updater was started.
bool PerformUpdate(const std::string& publicKey);
