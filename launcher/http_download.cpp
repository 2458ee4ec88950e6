#include "launcher/http_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/message.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Where the body goes. Open is called once, when the first byte of a 200
// answer arrives (or at the end for an empty body).
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Open() = 0;
  virtual bool Write(const char* data, size_t size) = 0;
  virtual bool Close() = 0;
};

// The body goes into a fresh file beside the target and is renamed over it
// at the end, also after a transfer that broke off (what was written stays).
// The target's name therefore never points at a file still being written,
// and an older file under that name is replaced, never rewritten in place.
class FileSink : public Sink {
 public:
  explicit FileSink(const std::string& path) : m_path(path) {}
  ~FileSink() override { Close(); }
  bool Open() override {
    std::string tmpl = m_path + ".partXXXXXX";
    m_fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (m_fd < 0) return false;
    m_tmp = tmpl;
    // Not executable: nothing written here has been checked yet.
    return ::fchmod(m_fd, 0644) == 0;
  }
  bool Write(const char* data, size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(m_fd, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool Close() override {
    if (m_fd < 0) return true;
    bool ok = ::close(m_fd) == 0;
    m_fd = -1;
    if (::rename(m_tmp.c_str(), m_path.c_str()) != 0) {
      ::unlink(m_tmp.c_str());
      ok = false;
    }
    return ok;
  }

 private:
  std::string m_path;
  std::string m_tmp;
  int m_fd = -1;
};

class TextSink : public Sink {
 public:
  TextSink(std::string& out, size_t maxBytes) : m_out(out), m_max(maxBytes) {}
  bool Open() override {
    m_out.clear();
    return true;
  }
  bool Write(const char* data, size_t size) override {
    if (size > m_max - m_out.size()) return false;
    m_out.append(data, size);
    return true;
  }
  bool Close() override { return true; }

 private:
  std::string& m_out;
  size_t m_max;
};

struct Transfer {
  CURL* curl = nullptr;
  Sink* sink = nullptr;
  bool opened = false;
  bool sinkFailed = false;
  SteadyClock::time_point lastActivity;
  curl_off_t lastReceived = 0;
  std::chrono::seconds silence{30};
};

long ResponseCode(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  t->lastActivity = SteadyClock::now();
  // Error pages are not the file; stop reading them at once.
  if (ResponseCode(t->curl) != 200) return 0;
  if (!t->opened) {
    t->opened = true;
    if (!t->sink->Open()) {
      t->sinkFailed = true;
      return 0;
    }
  }
  if (!t->sink->Write(data, bytes)) {
    t->sinkFailed = true;
    return 0;
  }
  return bytes;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->lastActivity = SteadyClock::now();
  return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = SteadyClock::now();
  if (received != t->lastReceived) {
    t->lastReceived = received;
    t->lastActivity = now;
  }
  // A server that has gone quiet would hold the launcher forever.
  return now - t->lastActivity > t->silence ? 1 : 0;
}

// Blanks are written as %20, as a browser would: a server folder may have a
// blank in its name, and the request line cannot carry one.
std::string EscapeBlanks(const std::string& url) {
  std::string out;
  for (char ch : url) {
    if (ch == ' ') {
      out += "%20";
    } else {
      out += ch;
    }
  }
  return out;
}

bool Run(const std::string& rawUrl, Sink& sink, const DownloadLimits& limits) {
  const std::string url = EscapeBlanks(rawUrl);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return false;
  Transfer t;
  t.curl = curl.get();
  t.sink = &sink;
  t.silence = std::chrono::seconds(limits.silenceSeconds);
  t.lastActivity = SteadyClock::now();

  // Always from the server itself: no proxy or cache may hand us an old copy.
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerGuard(headers, &curl_slist_free_all);

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, plat::AppName().c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // Download areas often move files behind a redirect; follow a few.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(c);
  bool ok = rc == CURLE_OK && !t.sinkFailed && ResponseCode(c) == 200;
  // An empty 200 body still replaces the old file.
  if (ok && !t.opened) {
    t.opened = true;
    ok = sink.Open();
  }
  if (!sink.Close()) ok = false;
  return ok;
}

}  // namespace

bool CHttpDownLoad::DownLoadFile(const std::string& strLocalPath, const std::string& strUrl,
                                 const DownloadLimits& limits) {
  FileSink sink(strLocalPath);
  return Run(strUrl, sink, limits);
}

bool CHttpDownLoad::DownLoadText(const std::string& strUrl, std::string& out, size_t maxBytes,
                                 const DownloadLimits& limits) {
  out.clear();
  TextSink sink(out, maxBytes);
  return Run(strUrl, sink, limits);
}
