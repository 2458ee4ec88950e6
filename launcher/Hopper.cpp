#include "launcher/Hopper.h"

#include <curl/curl.h>

#include "fetch/HttpDownload.h"
#include "fetch/MinisignCheck.h"
#include "launcher/WexCommon.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Message.h"
#include "platform/System.h"
#include "platform/Translate.h"

std::string g_strDownloadBase = plat::Setting("ZORVEX_DOWNLOAD_BASE", ZC_DOWNLOAD_BASE_DEFAULT);
std::string g_strUpdaterFile = "Refitter.exe";
std::string g_strServerPath;
std::string g_strCmdLine;
std::vector<std::string> g_arrArgs;
bool g_bNoMessage = false;

namespace {

// A .minisig file is a few hundred bytes; anything near this is not one.
constexpr size_t kMaxSignatureBytes = 16 * 1024;

bool CurlInit() { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

}  // namespace

std::string GetCommandValue(const std::string& line, const std::string& key) {
  // UTF-8 never hides an ASCII byte inside a longer character, so a plain
  // byte search cannot match in the middle of one. The search is literal on
  // purpose, as the game and older updaters expect it: a key is found even
  // inside another key's value ("/SERVER_PATH=x/NOMES=YES" silences the
  // messages). Nothing that matters for safety rides on it.
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  const size_t end = line.find(" /", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool InitNetwork(NetworkInit init) {
  if (!(init ? init : CurlInit)()) {
    plat::MessageBox(plat::Tr(kSocketInitFailed));
    return false;
  }
  return true;
}

void ReadCommandLine(const std::vector<std::string>& args) {
  g_arrArgs = args;
  g_strCmdLine.clear();
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) g_strCmdLine += ' ';
    g_strCmdLine += args[i];
  }
  g_strServerPath = GetCommandValue(g_strCmdLine, "/SERVER_PATH=");
  g_bNoMessage = GetCommandValue(g_strCmdLine, "/NOMES=") == "YES";
  if (!g_strServerPath.empty() && g_strServerPath.back() != '/') g_strServerPath += '/';
}

std::string UpdaterUrl() { return g_strDownloadBase + g_strServerPath + g_strUpdaterFile; }

bool PerformUpdate(const std::string& publicKey) {
  const std::string strDir = CWexCommon::GetModulePath("");
  const std::string strLocal = strDir + g_strUpdaterFile;
  const std::string strUrl = UpdaterUrl();
  const DownloadLimits limits = DownloadLimitsFromSettings();

  // The updater installs beside us; where we may not write (a copy installed
  // for all users, kept by the package manager), nothing can be installed,
  // and saying "connection failed" would send the player after the network.
  if (!plat::CanWriteIn(strDir)) {
    if (!g_bNoMessage) plat::MessageBox(plat::Tr(kUpdatedByPackageManager));
    return false;
  }

  // Without a trusted key nothing could ever pass the check, so nothing is
  // fetched either.
  bool bOk = !publicKey.empty();
  CHttpDownLoad download;
  // The updater is written into a file that has no name in our folder, so
  // an interrupted run leaves nothing behind, and nobody else can reach it
  // while it is checked.
  plat::AtomicFile updater;
  if (bOk) bOk = download.DownLoadUnnamed(strDir, g_strUpdaterFile, strUrl, updater, limits);
  std::string strSignature;
  if (bOk) bOk = download.DownLoadText(strUrl + ".minisig", strSignature, kMaxSignatureBytes, limits);
  // Checked through a handle that can only read, after our writable one is
  // gone: the bytes that pass are the bytes that run. The execute bits are
  // set through it too.
  if (bOk) {
    bOk = updater.MakeReadOnly() &&
          VerifyMinisignFd(publicKey, strSignature, updater.Handle()) == SignatureCheck::kOk && updater.SetMode(0755);
  }

  if (!bOk) {
    // What arrived still replaces the old file, as a download does, but it
    // is never executable.
    if (updater.IsOpen()) {
      updater.SetMode(0644);
      updater.Link();
    }
    if (!g_bNoMessage) plat::MessageBox(plat::Tr(kConnectFailed));
    return false;
  }

  CWexCommon common;
  // Started from the proven handle itself, never by name: whatever is
  // renamed onto "Refitter.exe" meanwhile is not what runs.
  const bool bStarted = common.RunProgram(updater.Handle(), strLocal, g_arrArgs);
  // Only now does the proven file take its name in our folder.
  updater.Link();
  updater.Close();
  // Stay until the updater's window has the focus (a screen reader then reads
  // it) or the search has given up.
  common.WaitForWatcher();
  return bStarted;
}
