#include "http/WexHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "http/PageLineReader.h"
#include "http/UrlTarget.h"
#include "platform/Message.h"
#include "platform/System.h"

namespace {

using wex::CanonicalObject;
using wex::EqualsNoCase;
using wex::HasScheme;
using wex::ProxyFor;
using wex::ResolveRelative;
using wex::SplitUrl;
using wex::StartsWithNoCase;
using wex::Target;
using wex::WithoutFragment;

constexpr char kNoUrl[] = "URLが指定されていません。";
constexpr char kBadUrl[] = "The address is not an http or https URL with a server name.";
constexpr char kNoResponse[] = "The server sent no HTTP response.";
constexpr char kBrowserAgentLine[] =
    "User-Agent: "
    "Mozilla/4.0+(compatible;+MSIE+7.0;+Windows+NT+5.1;+.NET+CLR+2.0.50727;+InfoPath.2;+.NET+CLR+3.0.04506.648;+."
    "NET+CLR+3.5.21022;+.NET+CLR+1.1.4322) \r\n";
// What an error text may hold at most (the old message buffer was 1024 bytes
// with its terminating zero).
constexpr size_t kMaxErrorText = 1023;
constexpr int kMaxRedirects = 5;
// All response headers of one fetch together; real ones are a few hundred
// bytes each.
constexpr size_t kMaxHeaderBytes = size_t{64} << 10;

constexpr DWORD kFlagsPlain = INTERNET_FLAG_RELOAD | INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_AUTO_REDIRECT;
constexpr DWORD kFlagsSecure = kFlagsPlain | INTERNET_FLAG_SECURE;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An absolute URL names its scheme; the secure one switches the request
// flags on, the plain one off. Anything else leaves them as they are.
void ApplyScheme(const std::string& url, DWORD& flags) {
  if (StartsWithNoCase(url, "HTTPS:")) {
    flags = kFlagsSecure;
  } else if (StartsWithNoCase(url, "HTTP:")) {
    flags = kFlagsPlain;
  }
}

std::string BuildHeaders(bool post, size_t postLength, const std::string& referer, bool browserAgent) {
  std::string h = "Accept: text/*,*/* \r\n";
  if (!referer.empty()) h += "Referer: " + referer + " \r\n";
  h += "Accept-Language: ja \r\n";
  if (post) h += "Content-Type: application/x-www-form-urlencoded \r\n";
  h += browserAgent ? kBrowserAgentLine : "User-Agent: WexConnect \r\n";
  h += "Connection: Keep-Alive \r\n";
  if (post) h += "Content-Length: " + std::to_string(postLength) + "\r\n";
  h += "\r\n";
  return h;
}

// Calls take(line) for each CR LF separated line of a header text.
template <typename Take>
void ForEachLine(const std::string& text, Take take) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find("\r\n", pos);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(pos, eol - pos);
    pos = eol + 2;
    if (!take(line)) return;
  }
}

// The header block as the layer's list of lines. A GET never carries the
// body's headers: a Content-Length without a body would leave the server
// waiting for bytes that never come.
struct HeaderList {
  HeaderList(const std::string& block, bool withBodyHeaders) {
    ForEachLine(block, [&](const std::string& line) {
      if (line.empty()) return true;
      if (!withBodyHeaders && (StartsWithNoCase(line, "Content-Type:") || StartsWithNoCase(line, "Content-Length:")))
        return true;
      curl_slist* next = curl_slist_append(list, line.c_str());
      if (!next) throw std::bad_alloc();
      list = next;
      return true;
    });
  }
  ~HeaderList() { curl_slist_free_all(list); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  curl_slist* list = nullptr;
};

std::string LocationFrom(const std::string& rawHeaders) {
  std::string location;
  ForEachLine(rawHeaders, [&](const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || !EqualsNoCase(line.substr(0, colon), "Location")) return true;
    const size_t b = line.find_first_not_of(" \t", colon + 1);
    if (b != std::string::npos) location = line.substr(b, line.find_last_not_of(" \t") - b + 1);
    return false;  // the first Location line decides
  });
  return location;
}

// Whether the 401 answer lets us send credentials in one go (Basic) or the
// layer has to agree on a stronger method with the server first.
long AuthMethodsFor(const std::string& rawHeaders) {
  bool other = false;
  ForEachLine(rawHeaders, [&](const std::string& line) {
    if (!StartsWithNoCase(line, "WWW-Authenticate:")) return true;
    const size_t b = line.find_first_not_of(" \t", 17);
    if (b == std::string::npos || !StartsWithNoCase(line.substr(b), "Basic")) other = true;
    return true;
  });
  if (other) return static_cast<long>(CURLAUTH_ANY);
  return static_cast<long>(CURLAUTH_BASIC);
}

void Wipe(std::string& s) {
  plat::WipeBytes(s.data(), s.size());
  s.clear();
}

// One fetch: the requests, the redirect walk and the body, on one session.
class PageFetch {
 public:
  PageFetch(CWexHttpConnect& c, CWexHttpSession& session, const std::string& postData)
      : m_c(c),
        m_h(static_cast<CURL*>(session.Handle())),
        m_post(postData),
        m_reader(c.m_arrPageLines, c.m_nMaxElementBytes),
        m_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(c.m_nTotalTimeoutSec)) {}

  bool Run(const std::string& url, const std::string& referer) {
    ApplyScheme(url, m_c.m_dwRequestFlags);
    const bool split = SplitUrl(url, m_target);
    m_c.m_strRequestHeaders = BuildHeaders(!m_post.empty(), m_post.size(), referer, m_c.m_bBrowserAgent);
    if (!split) return Fail(kBadUrl);

    const bool post = !m_post.empty();
    m_mayAskCredentials = true;
    if (!Send(post, nullptr, 0)) return false;
    if (m_status == 401) {
      m_mayAskCredentials = false;
      const std::string path = m_target.object.substr(0, m_target.object.find('?'));
      // The player's typing is no server's slowness.
      const auto asked = std::chrono::steady_clock::now();
      plat::Credentials cred = plat::PromptCredentials(m_target.server + path);
      m_deadline += std::chrono::steady_clock::now() - asked;
      const bool sent = Send(post, cred.ok ? &cred : nullptr, AuthMethodsFor(m_rawHeaders));
      Wipe(cred.user);
      Wipe(cred.password);
      if (!sent) return false;
    }
    m_mayAskCredentials = false;

    while (IsRedirect(m_status) && m_redirects < kMaxRedirects) {
      const std::string loc = LocationFrom(m_rawHeaders);
      if (loc.empty()) break;  // nowhere to go: this answer is the page
      ApplyScheme(loc, m_c.m_dwRequestFlags);
      if (loc[0] == '/') {
        m_target.object = CanonicalObject(WithoutFragment(loc));
      } else if (HasScheme(loc)) {
        Target next;
        if (!SplitUrl(loc, next)) return Fail(kBadUrl);
        m_target = next;
      } else {
        m_target.object = CanonicalObject(ResolveRelative(m_target.object, WithoutFragment(loc)));
      }
      ++m_redirects;
      if (!Send(false, nullptr, 0)) return false;
    }
    return true;
  }

  // Sets the error text; the final URL names the request under way unless
  // this fetch already reached a server.
  bool Fail(const std::string& text) {
    if (!m_finalUrlSet) SetFinalUrl();
    m_c.m_strErrorMessage = m_c.m_strFinalUrl + "\r\n" + text.substr(0, kMaxErrorText);
    return false;
  }

 private:
  static bool IsRedirect(long status) { return status == 301 || status == 302 || status == 303; }

  void SetFinalUrl() {
    m_c.m_strFinalUrl = m_target.server + m_target.object;
    m_finalUrlSet = true;
  }

  // Whether the answer whose headers just ended is the one to read as the
  // page, or one we will step past (a 401 we answer with credentials, a
  // redirect we follow).
  bool IsPage() const {
    if (m_status == 401 && m_mayAskCredentials) return false;
    if (IsRedirect(m_status) && m_redirects < kMaxRedirects && !LocationFrom(m_rawHeaders).empty()) return false;
    return true;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<PageFetch*>(user);
    const size_t n = size * count;
    self->m_headerBytes += n;
    if (self->m_headerBytes > kMaxHeaderBytes) {
      self->m_limit = Limit::Headers;
      return 0;
    }
    try {
      self->Header(std::string(data, n));
    } catch (...) {
      self->m_error = std::current_exception();
      return 0;
    }
    return n;
  }

  void Header(std::string line) {
    Heard();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
      // A new answer starts (after an interim one or the layer's own
      // authentication round): forget the previous one's headers.
      m_rawHeaders.clear();
      m_headersDone = false;
      m_isPage = false;
      const size_t sp = line.find(' ');
      m_status = sp == std::string::npos ? 0 : std::strtol(line.c_str() + sp + 1, nullptr, 10);
    }
    m_rawHeaders += line + "\r\n";
    if (line.empty() && m_status >= 200) {
      m_headersDone = true;
      m_isPage = IsPage();
      if (m_isPage) {
        m_c.m_arrPageLines.clear();
        m_reader.Reset();
        m_bodyBytes = 0;
      }
    }
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<PageFetch*>(user);
    const size_t n = size * count;
    if (!self->m_isPage) {
      // Only the page's body is read; stepping past an answer closes it.
      self->m_abortedOnPurpose = true;
      return 0;
    }
    self->Heard();
    // Only what fits under the body limit is read; the fetch then ends.
    const size_t room = self->m_c.m_nMaxBodyBytes - std::min(self->m_bodyBytes, self->m_c.m_nMaxBodyBytes);
    const size_t take = std::min(n, room);
    self->m_bodyBytes += take;
    try {
      if (!self->m_reader.Feed(data, take)) {
        self->m_limit = Limit::Element;
        return 0;
      }
    } catch (...) {
      self->m_error = std::current_exception();
      return 0;
    }
    if (take < n) {
      self->m_limit = Limit::Body;
      return 0;
    }
    return n;
  }

  bool Send(bool post, const plat::Credentials* cred, long authMethods) {
    m_status = 0;
    m_rawHeaders.clear();
    m_headersDone = false;
    m_isPage = false;
    m_abortedOnPurpose = false;
    m_connected = false;
    m_silent = false;
    m_uploaded = 0;
    Heard();
    if (Overtime()) return FailOvertime();
    char errbuf[CURL_ERROR_SIZE] = {0};

    const bool secure = (m_c.m_dwRequestFlags & INTERNET_FLAG_SECURE) != 0;
    const std::string base =
        std::string(secure ? "https://" : "http://") + m_target.server + ":" + std::to_string(m_target.port) + "/";
    HeaderList headers(m_c.m_strRequestHeaders, post);

    // Our own reading of the proxy settings, handed to libcurl so both agree
    // ("" means none). Through a proxy a plain request names the whole
    // address; a secure one goes through a tunnel and names only the object.
    const std::string proxy = ProxyFor(m_target.server, secure);
    std::string target = m_target.object;
    if (!secure && !proxy.empty()) {
      target = "http://" + m_target.server + (m_target.port != 80 ? ":" + std::to_string(m_target.port) : "") +
               m_target.object;
    }
    curl_easy_setopt(m_h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(m_h, CURLOPT_URL, base.c_str());
    curl_easy_setopt(m_h, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(m_h, CURLOPT_HTTPHEADER, headers.list);
    if (post) {
      curl_easy_setopt(m_h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_post.size()));
      curl_easy_setopt(m_h, CURLOPT_POSTFIELDS, m_post.data());
    } else {
      curl_easy_setopt(m_h, CURLOPT_HTTPGET, 1L);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
    curl_easy_setopt(m_h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(
                         std::max<long long>(1, std::min<long long>(m_c.m_nConnectTimeoutSec * 1000LL, left.count()))));
    curl_easy_setopt(m_h, CURLOPT_PREREQFUNCTION, &PageFetch::OnRequestReady);
    curl_easy_setopt(m_h, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(m_h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_h, CURLOPT_XFERINFOFUNCTION, &PageFetch::OnProgress);
    curl_easy_setopt(m_h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(m_h, CURLOPT_HEADERFUNCTION, &PageFetch::OnHeader);
    curl_easy_setopt(m_h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_h, CURLOPT_WRITEFUNCTION, &PageFetch::OnBody);
    curl_easy_setopt(m_h, CURLOPT_WRITEDATA, this);
    if (cred) {
      curl_easy_setopt(m_h, CURLOPT_HTTPAUTH, authMethods);
      curl_easy_setopt(m_h, CURLOPT_USERNAME, cred->user.c_str());
      curl_easy_setopt(m_h, CURLOPT_PASSWORD, cred->password.c_str());
    }

    const CURLcode rc = curl_easy_perform(m_h);

    // Credentials are for this one request only: never for a redirect's
    // target, and never kept in the session.
    if (cred) {
      curl_easy_setopt(m_h, CURLOPT_USERNAME, nullptr);
      curl_easy_setopt(m_h, CURLOPT_PASSWORD, nullptr);
      curl_easy_setopt(m_h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    curl_easy_setopt(m_h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(m_h, CURLOPT_HTTPHEADER, nullptr);
    if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));

    if (m_headersDone) SetFinalUrl();
    switch (m_limit) {
      case Limit::None:
        break;
      case Limit::Headers:
        return Fail("The answer's headers are longer than " + Bytes(kMaxHeaderBytes) + ".");
      case Limit::Body:
        return Fail("The answer is longer than " + Bytes(m_c.m_nMaxBodyBytes) + "; the rest was not read.");
      case Limit::Element:
        return Fail("A line of the answer is longer than " + Bytes(m_c.m_nMaxElementBytes) + ".");
    }
    if ((rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_OPERATION_TIMEDOUT) && Overtime()) return FailOvertime();
    if (rc == CURLE_ABORTED_BY_CALLBACK && m_silent)
      return Fail("The server sent nothing for " + Seconds(m_c.m_nSilenceTimeoutSec) + ".");
    if (rc == CURLE_OPERATION_TIMEDOUT)
      return Fail("No connection to the server within " + Seconds(m_c.m_nConnectTimeoutSec) + ".");
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && m_abortedOnPurpose)) {
      return Fail(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
    }
    if (!m_headersDone) return Fail(kNoResponse);
    if (m_isPage) m_reader.Finish();
    return true;
  }

  // The silence watch: the layer's own low-speed check averages over
  // several seconds, so a server that sent a little and then fell silent
  // would hold the player well past the limit. We count from the last byte.
  void Heard() { m_lastHeard = std::chrono::steady_clock::now(); }

  static int OnRequestReady(void* user, char*, char*, int, int) {
    auto* self = static_cast<PageFetch*>(user);
    self->m_connected = true;
    self->Heard();
    return CURL_PREREQFUNC_OK;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* self = static_cast<PageFetch*>(user);
    if (self->Overtime()) return 1;
    if (!self->m_connected) return 0;  // the connect limit covers this part
    if (ulnow != self->m_uploaded) {
      self->m_uploaded = ulnow;
      self->Heard();
    }
    if (std::chrono::steady_clock::now() - self->m_lastHeard >= std::chrono::seconds(self->m_c.m_nSilenceTimeoutSec)) {
      self->m_silent = true;
      return 1;
    }
    return 0;
  }

  static std::string Seconds(long n) { return std::to_string(n) + (n == 1 ? " second" : " seconds"); }
  static std::string Bytes(size_t n) {
    if (n >= (size_t{1} << 20) && n % (size_t{1} << 20) == 0) return std::to_string(n >> 20) + " MiB";
    if (n >= (size_t{1} << 10) && n % (size_t{1} << 10) == 0) return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
  }

  bool Overtime() const { return std::chrono::steady_clock::now() >= m_deadline; }
  bool FailOvertime() { return Fail("The server took longer than " + Seconds(m_c.m_nTotalTimeoutSec) + " to answer."); }

  enum class Limit { None, Headers, Body, Element };

  CWexHttpConnect& m_c;
  CURL* m_h;
  const std::string& m_post;
  PageLineReader m_reader;
  Target m_target;
  int m_redirects = 0;
  bool m_mayAskCredentials = false;
  bool m_finalUrlSet = false;

  long m_status = 0;
  std::string m_rawHeaders;
  bool m_headersDone = false;
  bool m_isPage = false;
  bool m_abortedOnPurpose = false;
  bool m_connected = false;
  bool m_silent = false;
  curl_off_t m_uploaded = 0;
  std::chrono::steady_clock::time_point m_lastHeard;
  std::chrono::steady_clock::time_point m_deadline;
  size_t m_headerBytes = 0;
  size_t m_bodyBytes = 0;
  Limit m_limit = Limit::None;
  std::exception_ptr m_error;
};

}  // namespace

CWexHttpSession::CWexHttpSession(const std::string& strAgent) : m_strAgent(strAgent) {
  GlobalInit();
  CURL* h = curl_easy_init();
  if (!h) throw std::runtime_error("The HTTP layer could not open a session.");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Cookies a redirect sets reach the next request of this fetch (where
  // their domain allows it) and are gone when the session closes.
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  m_hSession = h;
}

CWexHttpSession::~CWexHttpSession() { Close(); }

void CWexHttpSession::Close() {
  if (m_hSession) curl_easy_cleanup(static_cast<CURL*>(m_hSession));
  m_hSession = nullptr;
}

void CWexHttpSession::OnStatusCallback(unsigned long, DWORD, void*, DWORD) {}

CWexHttpConnect::CWexHttpConnect() = default;
CWexHttpConnect::~CWexHttpConnect() = default;

int CWexHttpConnect::GetHttpPage(std::string strUrl, std::string strPostData, std::string strReferer) {
  std::erase(strUrl, '\r');
  std::erase(strUrl, '\n');
  // A line break in the referring page would start a header of its own.
  std::erase(strReferer, '\r');
  std::erase(strReferer, '\n');
  m_strRequestedUrl = strUrl;
  std::string url = strUrl;
  m_strErrorMessage.clear();
  m_strFragment.clear();
  const size_t hash = url.find('#');
  if (hash != std::string::npos && hash > 0) {
    m_strFragment = url.substr(hash + 1);
    url.resize(hash);
  }

  CWexHttpSession session(m_strAgent);
  if (url.empty()) {
    m_strErrorMessage = kNoUrl;
    session.Close();
    return 1;
  }

  PageFetch fetch(*this, session, strPostData);
  const bool ok = fetch.Run(url, strReferer);
  session.Close();
  if (!m_strFinalUrl.empty() && (strUrl[0] == 'H' || strUrl[0] == 'h')) m_strFinalUrl = "http://" + m_strFinalUrl;
  return ok ? 0 : 2;
}
