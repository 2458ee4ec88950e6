#include "launcher/Hopper.h"

#include <curl/curl.h>

#include <filesystem>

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

DownloadLimits UpdaterLimits() {
  DownloadLimits limits = DownloadLimitsFromSettings();
  limits.maxBytes = static_cast<std::uint64_t>(PositiveSetting("ZORVEX_UPDATER_MAX_MB", kUpdaterMaxMb)) * 1024 * 1024;
  return limits;
}

namespace {

UpdateFailure FromDownload(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::HttpStatus:
      return UpdateFailure::NotOffered;
    case DownloadFailure::TooLarge:
      return UpdateFailure::TooLarge;
    case DownloadFailure::Stalled:
    case DownloadFailure::TimeLimit:
      return UpdateFailure::Stalled;
    case DownloadFailure::NotSaved:
      return UpdateFailure::NotSaved;
    case DownloadFailure::NoFailure:
    case DownloadFailure::NoConnection:
    case DownloadFailure::Cancelled:
      break;
  }
  return UpdateFailure::NoConnection;
}

}  // namespace

UpdateFailure TryUpdate(const std::string& publicKey) {
  const std::string strDir = CWexCommon::GetModulePath("");
  const std::string strLocal = strDir + g_strUpdaterFile;
  const std::string strPart = g_strUpdaterFile + ".part";
  const std::string strUrl = UpdaterUrl();
  const DownloadLimits limits = UpdaterLimits();

  // A package's copy is its package manager's to change, whoever runs it:
  // root could write the folder, and nothing of ours belongs there. Where we
  // may not write at all, nothing could be installed either, and "connection
  // failed" would send the player after the network.
  std::error_code ec;
  if (std::filesystem::exists(strDir + kPackageMarker, ec) || !plat::CanWriteIn(strDir))
    return UpdateFailure::PackageManaged;

  // What a failed run kept, and what killed runs (ours and older
  // launchers') left while writing.
  std::filesystem::remove(strDir + strPart, ec);
  plat::RemoveStaleParts(strDir, g_strUpdaterFile);

  // Without a trusted key nothing could ever pass the check, so nothing is
  // fetched either.
  if (publicKey.empty()) return UpdateFailure::NoKey;

  CHttpDownLoad download;
  // Written into a file that has no name in our folder, so an interrupted
  // run leaves nothing behind and nobody else can reach it while it is
  // checked; it is to be "Refitter.exe.part", never the updater's own name.
  plat::AtomicFile updater;
  UpdateFailure failure = UpdateFailure::NoFailure;
  if (!download.DownLoadUnnamed(strDir, strPart, strUrl, updater, limits)) failure = FromDownload(download.m_failure);
  std::string strSignature;
  if (failure == UpdateFailure::NoFailure &&
      !download.DownLoadText(strUrl + ".minisig", strSignature, kMaxSignatureBytes, limits)) {
    // No signature where one should be is an unsigned updater.
    failure =
        download.m_failure == DownloadFailure::HttpStatus ? UpdateFailure::NotSigned : FromDownload(download.m_failure);
  }
  // Checked through a handle that can only read, after our writable one is
  // gone: the bytes that pass are the bytes that run. The execute bits are
  // set through it too.
  if (failure == UpdateFailure::NoFailure) {
    if (!updater.MakeReadOnly()) {
      failure = UpdateFailure::NotSaved;
    } else if (VerifyMinisignFd(publicKey, strSignature, updater.Handle()) != SignatureCheck::kOk) {
      failure = UpdateFailure::NotSigned;
    } else if (!updater.SetMode(0755)) {
      failure = UpdateFailure::NotSaved;
    }
  }

  if (failure != UpdateFailure::NoFailure) {
    // What arrived is kept for a look, under a name that cannot be taken
    // for the updater and never executable; the proven "Refitter.exe" of an
    // earlier update stays as it was.
    if (updater.IsOpen()) {
      updater.SetMode(0644);
      updater.Link();
    }
    return failure;
  }

  CWexCommon common;
  // Started from the proven handle itself, never by name: whatever is
  // renamed onto "Refitter.exe" meanwhile is not what runs.
  const bool bStarted = common.RunProgram(updater.Handle(), strLocal, g_arrArgs);
  // Only now does the proven file take the updater's name, in one rename.
  if (updater.Link()) std::filesystem::rename(strDir + strPart, strLocal, ec);
  updater.Close();
  // Stay until the updater's window has the focus (a screen reader then reads
  // it) or the search has given up.
  common.WaitForWatcher();
  return bStarted ? UpdateFailure::NoFailure : UpdateFailure::NotStarted;
}

std::string FailureMessage(UpdateFailure failure) {
  const char* reason = nullptr;
  switch (failure) {
    case UpdateFailure::NoFailure:
    case UpdateFailure::NotStarted:
      return "";
    case UpdateFailure::PackageManaged:
      return plat::Tr(kUpdatedByPackageManager);
    case UpdateFailure::NoKey:
      return plat::Tr(kCannotUpdateItself);
    case UpdateFailure::NoConnection:
      reason = kReasonNoConnection;
      break;
    case UpdateFailure::NotOffered:
      reason = kReasonNotOffered;
      break;
    case UpdateFailure::TooLarge:
      reason = kReasonTooLarge;
      break;
    case UpdateFailure::Stalled:
      reason = kReasonStalled;
      break;
    case UpdateFailure::NotSigned:
      reason = kReasonNotSigned;
      break;
    case UpdateFailure::NotSaved:
      reason = kReasonNotSaved;
      break;
  }
  // The first line as it always was; the reason below it.
  return plat::Tr(kConnectFailed) + "\n" + plat::Tr(reason);
}

bool PerformUpdate(const std::string& publicKey) {
  const UpdateFailure failure = TryUpdate(publicKey);
  const std::string message = FailureMessage(failure);
  if (!message.empty() && !g_bNoMessage) plat::MessageBox(message);
  return failure == UpdateFailure::NoFailure;
}

bool RestartGame() {
  const std::string strDir = CWexCommon::GetModulePath("");
  return plat::StartDetached(strDir + "ZorvexC", strDir);
}
