#include "fetch/HttpDownload.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/AtomicFile.h"
#include "platform/Message.h"
#include "platform/System.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Where the body goes. Open is called once, when the first byte of a 200
// answer arrives (or at the end for an empty body).
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Open() = 0;
  virtual bool Write(const char* data, size_t size) = 0;
  // Called once the transfer is over, whatever its outcome.
  virtual bool Close() = 0;
};

// The body goes into a file without a name in the target's folder.
class UnnamedSink : public Sink {
 public:
  UnnamedSink(const std::string& dir, const std::string& name, plat::AtomicFile& file, bool linkAtClose)
      : m_dir(dir), m_name(name), m_file(file), m_linkAtClose(linkAtClose) {}
  // Not executable: nothing written here has been checked yet.
  bool Open() override { return m_file.Create(m_dir, m_name, 0644); }
  bool Write(const char* data, size_t size) override { return m_file.Write(data, size); }
  // A whole file, or the part that arrived before the transfer broke off,
  // takes the target's name and so replaces the older file there; the older
  // file itself is never rewritten.
  bool Close() override {
    if (!m_linkAtClose || !m_file.IsOpen()) return true;
    const bool ok = m_file.Link();
    m_file.Close();
    return ok;
  }

 private:
  std::string m_dir;
  std::string m_name;
  plat::AtomicFile& m_file;
  bool m_linkAtClose;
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
  const DownloadProgress* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::uint64_t maxBytes = 0;
  std::uint64_t received = 0;
  bool opened = false;
  bool sinkFailed = false;
  int sinkErrno = 0;
  bool tooLarge = false;
  bool silent = false;
  bool cancelled = false;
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
  // A server that sends more than it may (or more than it announced) is
  // stopped here, whatever it said in its headers.
  if (t->maxBytes && bytes > t->maxBytes - t->received) {
    t->tooLarge = true;
    return 0;
  }
  if (!t->opened) {
    t->opened = true;
    if (!t->sink->Open()) {
      t->sinkFailed = true;
      t->sinkErrno = errno;
      return 0;
    }
  }
  if (!t->sink->Write(data, bytes)) {
    t->sinkFailed = true;
    t->sinkErrno = errno;
    return 0;
  }
  t->received += bytes;
  return bytes;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->lastActivity = SteadyClock::now();
  return size * count;
}

int OnProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancel && t->cancel->load()) {
    t->cancelled = true;
    return 1;
  }
  const auto now = SteadyClock::now();
  if (received != t->lastReceived) {
    t->lastReceived = received;
    t->lastActivity = now;
  }
  // A server that has gone quiet would hold us for ever.
  if (now - t->lastActivity > t->silence) {
    t->silent = true;
    return 1;
  }
  if (t->progress && *t->progress && ResponseCode(t->curl) == 200 &&
      !(*t->progress)(static_cast<std::uint64_t>(received), static_cast<std::uint64_t>(total))) {
    t->cancelled = true;
    return 1;
  }
  return 0;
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

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024)); }

bool Run(const std::string& rawUrl, Sink& sink, const DownloadLimits& limits, const DownloadProgress* progress,
         std::string& error, DownloadFailure& failure) {
  error.clear();
  failure = DownloadFailure::NoFailure;
  const std::string url = EscapeBlanks(rawUrl);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    error = "the network library could not start";
    failure = DownloadFailure::NoConnection;
    return false;
  }
  Transfer t;
  t.curl = curl.get();
  t.sink = &sink;
  t.progress = progress;
  t.cancel = limits.cancel;
  t.maxBytes = limits.maxBytes;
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
  if (limits.totalSeconds > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.totalSeconds);
  // A body announced as too large is refused before any of it arrives.
  if (limits.maxBytes > 0) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  CURLcode rc = CURLE_ABORTED_BY_CALLBACK;
  // Cancelled before it began: not even a connection is opened.
  if (limits.cancel && limits.cancel->load()) {
    t.cancelled = true;
  } else {
    rc = curl_easy_perform(c);
  }
  const long status = ResponseCode(c);
  bool ok = rc == CURLE_OK && !t.sinkFailed && status == 200;
  // An empty 200 body still replaces the old file.
  if (ok && !t.opened) {
    t.opened = true;
    ok = sink.Open();
    if (!ok) {
      t.sinkFailed = true;
      t.sinkErrno = errno;
    }
  }
  if (t.opened && !sink.Close() && ok) {
    ok = false;
    t.sinkFailed = true;
    t.sinkErrno = errno;
  }
  if (ok) return true;

  if (t.sinkFailed) {
    error = std::string("the file could not be saved (") + std::strerror(t.sinkErrno) + ")";
    failure = DownloadFailure::NotSaved;
  } else if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    error = "the file is larger than the limit of " + Megabytes(limits.maxBytes) + " MB";
    failure = DownloadFailure::TooLarge;
  } else if (t.silent) {
    error = "the server stopped sending";
    failure = DownloadFailure::Stalled;
  } else if (t.cancelled) {
    error = "cancelled";
    failure = DownloadFailure::Cancelled;
  } else if (rc == CURLE_OPERATION_TIMEDOUT) {
    error = "the download took longer than the limit of " + std::to_string(limits.totalSeconds) + " seconds";
    failure = DownloadFailure::TimeLimit;
  } else if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && status != 200)) {
    error = "the server answered " + std::to_string(status);
    failure = DownloadFailure::HttpStatus;
  } else {
    error = std::string("the server could not be reached (") + curl_easy_strerror(rc) + ")";
    failure = DownloadFailure::NoConnection;
  }
  return false;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

long PositiveSetting(const char* name, long builtIn) {
  const std::string value = plat::Setting(name, "");
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || errno != 0 || *end != '\0' || n <= 0) return builtIn;
  return n;
}

DownloadLimits DownloadLimitsFromSettings() {
  DownloadLimits limits;
  limits.maxBytes =
      static_cast<std::uint64_t>(PositiveSetting("ZORVEX_DOWNLOAD_MAX_MB", ZC_DOWNLOAD_MAX_MB_DEFAULT)) * 1024 * 1024;
  limits.totalSeconds = PositiveSetting("ZORVEX_DOWNLOAD_TIME_LIMIT", ZC_DOWNLOAD_TIME_LIMIT_DEFAULT);
  limits.silenceSeconds = PositiveSetting("ZORVEX_DOWNLOAD_STALL_SECONDS", limits.silenceSeconds);
  return limits;
}

bool CHttpDownLoad::DownLoadFile(const std::string& strLocalPath, const std::string& strUrl,
                                 const DownloadLimits& limits) {
  plat::AtomicFile file;
  UnnamedSink sink(FolderOf(strLocalPath), NameOf(strLocalPath), file, true);
  return Run(strUrl, sink, limits, nullptr, m_strError, m_failure);
}

bool CHttpDownLoad::DownLoadUnnamed(const std::string& strDir, const std::string& strName, const std::string& strUrl,
                                    plat::AtomicFile& out, const DownloadLimits& limits,
                                    const DownloadProgress& progress) {
  out.Close();
  UnnamedSink sink(strDir, strName, out, false);
  return Run(strUrl, sink, limits, &progress, m_strError, m_failure);
}

bool CHttpDownLoad::DownLoadText(const std::string& strUrl, std::string& out, size_t maxBytes,
                                 const DownloadLimits& limits) {
  out.clear();
  TextSink sink(out, maxBytes);
  return Run(strUrl, sink, limits, nullptr, m_strError, m_failure);
}
