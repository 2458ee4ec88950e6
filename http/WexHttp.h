// The game's one HTTP client: a connection object that fetches one page
// (GET, or POST with form data), follows up to five redirects itself and
// keeps the body line by line (http/PageLineReader.h cuts it).
#pragma once

#include <string>
#include <vector>

#include "platform/WinTypes.h"

// Request flag bits as m_dwRequestFlags carries them: a plain or secure
// request, always reloaded, redirects followed by the fetch itself.
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_EXISTING_CONNECT = 0x20000000;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;

// One fetch's session: the HTTP layer's handle with its own connections and
// cookies. Each fetch opens one and closes it before it returns, so nothing
// is shared between fetches.
class CWexHttpSession {
 public:
  // Throws std::runtime_error when the HTTP layer cannot give a handle.
  explicit CWexHttpSession(const std::string& strAgent);
  virtual ~CWexHttpSession();
  CWexHttpSession(const CWexHttpSession&) = delete;
  CWexHttpSession& operator=(const CWexHttpSession&) = delete;

  void Close();
  // Progress reports are never switched on; kept as the place to add them.
  virtual void OnStatusCallback(unsigned long dwContext, DWORD dwInternetStatus, void* lpvStatusInformation,
                                DWORD dwStatusInformationLength);

  // The layer's handle (a CURL*), or nullptr once closed.
  void* Handle() const { return m_hSession; }
  const std::string& Agent() const { return m_strAgent; }

 private:
  void* m_hSession = nullptr;
  std::string m_strAgent;
};

class CWexHttpConnect {
 public:
  CWexHttpConnect();
  virtual ~CWexHttpConnect();

  // Fetches strUrl: POST with strPostData as the form body when it is not
  // empty, else GET; strReferer, when not empty, goes out as the Referer.
  // Returns 0 when a response was read (whatever its HTTP status), 1 when no
  // URL was given, 2 when the HTTP layer failed (m_strErrorMessage says why).
  int GetHttpPage(std::string strUrl, std::string strPostData, std::string strReferer);

  std::string m_strRequestHeaders;
  std::string m_strErrorMessage;
  bool m_bBrowserAgent = false;
  std::string m_strFragment;
  std::string m_strAgent;
  DWORD m_dwRequestFlags = INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_AUTO_REDIRECT;
  std::vector<std::string> m_arrPageLines;
  std::string m_strRequestedUrl;
  std::string m_strFinalUrl;

  // A dead server must not hold the player for minutes: give up when the
  // connection is not made within this many seconds...
  long m_nConnectTimeoutSec = 15;
  // ...or when nothing at all arrives for this many seconds.
  long m_nSilenceTimeoutSec = 30;
  // A hostile server must neither hold the player nor fill the memory: the
  // whole fetch, redirects included, ends after this many seconds (time
  // spent in the credentials prompt does not count)...
  long m_nTotalTimeoutSec = 60;
  // ...the page's body is read up to this many bytes...
  size_t m_nMaxBodyBytes = size_t{1} << 20;
  // ...and a line held open by a tag is joined up to this many. Past any of
  // these the fetch ends with result 2 and m_strErrorMessage says which.
  size_t m_nMaxElementBytes = size_t{64} << 10;
};
