#include "launcher/hopper.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/http_download.h"
#include "launcher/minisign_check.h"
#include "launcher/wex_common.h"
#include "platform/message.h"
#include "platform/system.h"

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
  // byte search cannot match in the middle of one.
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  const size_t end = line.find(" /", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool InitNetwork(NetworkInit init) {
  if (!(init ? init : CurlInit)()) {
    plat::MessageBox(kSocketInitFailed);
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
  const std::string strLocal = CWexCommon::GetModulePath("") + g_strUpdaterFile;
  const std::string strUrl = UpdaterUrl();

  // Without a trusted key nothing could ever pass the check, so nothing is
  // fetched either.
  bool bOk = !publicKey.empty();
  CHttpDownLoad download;
  if (bOk) bOk = download.DownLoadFile(strLocal, strUrl);
  std::string strSignature;
  if (bOk) bOk = download.DownLoadText(strUrl + ".minisig", strSignature, kMaxSignatureBytes);
  // The check reads the file back from disk through one handle, and the
  // execute bits are set through that same handle: only the very file that
  // was proven can become executable, whatever is renamed onto its name.
  if (bOk) {
    const int fd = ::open(strLocal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    bOk = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
          VerifyMinisignFd(publicKey, strSignature, fd) == SignatureCheck::kOk && ::fchmod(fd, 0755) == 0;
    if (fd >= 0) ::close(fd);
  }

  if (!bOk) {
    if (!g_bNoMessage) plat::MessageBox(kConnectFailed);
    return false;
  }

  CWexCommon common;
  const bool bStarted = common.RunProgram(strLocal, g_arrArgs);
  // Stay until the updater's window has the focus (a screen reader then reads
  // it) or the search has given up.
  common.WaitForWatcher();
  return bStarted;
}
