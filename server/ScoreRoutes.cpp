#include "server/ScoreServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

#include "server/Pages.h"
#include "server/RateLimiter.h"
#include "server/Registration.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kHtml[] = "text/html; charset=utf-8";

// One client connection, read and written with our own limits: every
// request must arrive and be answered by a deadline, may not exceed a byte
// budget, and each read or write must make progress within the I/O timeout.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int sock, int ioTimeoutSeconds) : m_sock(sock), m_ioTimeout(ioTimeoutSeconds * 1000) {}

  void BeginRequest(Clock::time_point deadline, size_t budget) {
    m_deadline = deadline;
    m_budget = budget;
  }
  void ExtendDeadline(Clock::time_point deadline) { m_deadline = std::max(m_deadline, deadline); }
  bool HasBuffered() const { return m_pos < m_len; }

  bool is_readable() const override { return HasBuffered() || Wait(POLLIN); }
  bool is_writable() const override { return Wait(POLLOUT); }

  ssize_t read(char* ptr, size_t size) override {
    if (m_budget == 0) return -1;
    size = std::min(size, m_budget);
    if (m_pos == m_len) {
      if (!Wait(POLLIN)) return -1;
      ssize_t n;
      do {
        n = ::recv(m_sock, m_buf, sizeof m_buf, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      m_pos = 0;
      m_len = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, m_len - m_pos);
    std::memcpy(ptr, m_buf + m_pos, n);
    m_pos += n;
    m_budget -= n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!Wait(POLLOUT)) return -1;
    ssize_t n;
    do {
      n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(m_sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) Describe(addr, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) Describe(addr, ip, port);
  }
  socket_t socket() const override { return m_sock; }

 private:
  static void Describe(const sockaddr_storage& addr, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET) {
      const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
      inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
      port = ntohs(a.sin_port);
    } else if (addr.ss_family == AF_INET6) {
      const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
      inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
      port = ntohs(a.sin6_port);
    }
    ip = text;
  }

  // Waits for the socket, at most the I/O timeout and never past the deadline.
  bool Wait(short events) const {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{m_sock, events, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, m_ioTimeout)));
      if (rc < 0 && errno == EINTR) continue;
      return rc > 0 && (p.revents & (events | POLLHUP | POLLERR));
    }
  }

  int m_sock;
  long long m_ioTimeout;
  Clock::time_point m_deadline{};
  size_t m_budget = 0;
  char m_buf[4096];
  size_t m_pos = 0;
  size_t m_len = 0;
};

// The connection and start time of the request this thread is serving.
thread_local ConnectionStream* t_stream = nullptr;
thread_local Clock::time_point t_requestStart;

class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(const ServerOptions& o) : m_options(o) {}

  bool Stopping() const { return m_stopping; }

  // Stops taking connections. The library's own stop would also cut short
  // answers being streamed (downloads); closing the listening socket under
  // it instead lets its accept loop end and then wait for every connection
  // in hand to be answered.
  void BeginStop() {
    m_stopping = true;
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::shutdown(sock, SHUT_RDWR);
  }

  // A deeper queue than the library's own: a burst of new connections
  // waits instead of being refused.
  void WidenBacklog() {
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, 1024);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ConnectionStream strm(sock, m_options.ioTimeout);
    for (int left = m_options.keepAliveRequests; left > 0 && !Stopping(); --left) {
      const bool first = left == m_options.keepAliveRequests;
      if (!strm.HasBuffered() && !AwaitRequest(sock, first ? m_options.ioTimeout : m_options.keepAliveSeconds))
        break;
      const auto now = Clock::now();
      strm.BeginRequest(now + std::chrono::seconds(m_options.requestTimeLimit),
                        static_cast<size_t>(m_options.maxRequestBytes));
      t_stream = &strm;
      t_requestStart = now;
      bool closed = false;
      const bool ok = process_request(strm, left == 1 || Stopping(), closed, [](httplib::Request&) {});
      t_stream = nullptr;
      if (!ok || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  // Waits for the next request on an idle connection, giving up early when
  // the server stops.
  bool AwaitRequest(int sock, int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (!Stopping()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{sock, POLLIN, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return false;
    }
    return false;
  }

  const ServerOptions& m_options;
  std::atomic<bool> m_stopping{false};
};

bool HasEncodedSeparator(const std::string& target) {
  for (size_t i = 0; i + 2 < target.size(); ++i) {
    if (target[i] != '%') continue;
    const char a = target[i + 1];
    const char b = static_cast<char>(std::tolower(static_cast<unsigned char>(target[i + 2])));
    if ((a == '2' && b == 'f') || (a == '5' && b == 'c') || (a == '0' && b == '0')) return true;
  }
  return false;
}

// For the log: the path with anything that could forge a log line escaped.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

struct ScoreServer::Impl {
  ServerOptions options;
  std::unique_ptr<ScoreStore> store;
  RateLimiter limiter;
  int downloadsFd = -1;
  HttpServer http;
  std::mutex logMutex;

  Impl(const ServerOptions& o, std::unique_ptr<ScoreStore> s)
      : options(o), store(std::move(s)), limiter(o.rateLimitPerMinute, o.rateBurst), http(options) {}

  std::string ClientAddress(const httplib::Request& req) const {
    const auto& proxies = options.trustedProxies;
    if (std::find(proxies.begin(), proxies.end(), req.remote_addr) != proxies.end() &&
        req.has_header("X-Forwarded-For")) {
      // The proxy appends the address it saw; anything before it is the
      // client's own say.
      std::string chain = req.get_header_value("X-Forwarded-For");
      const size_t comma = chain.rfind(',');
      std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
      last.erase(0, last.find_first_not_of(" \t"));
      last.erase(last.find_last_not_of(" \t") + 1);
      if (!last.empty()) return last;
    }
    return req.remote_addr;
  }

  void Log(const httplib::Request& req, const httplib::Response& res) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t_requestStart).count();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // The path only: the query of a registration holds a name that the
    // pages may never show.
    char tail[96];
    std::snprintf(tail, sizeof tail, " %d %zu %.1fms\n", res.status,
                  res.body.empty() ? res.content_length_ : res.body.size(), ms);
    const std::string line = std::string(stamp) + " " + Printable(ClientAddress(req)) + " " + Printable(req.method) +
                             " " + Printable(req.path) + tail;
    std::lock_guard<std::mutex> lock(logMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  void Register(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    double retryAfter = 0;
    if (!limiter.Allow(ClientAddress(req), Clock::now(), retryAfter)) {
      res.status = 429;
      res.set_header("Retry-After", std::to_string(static_cast<long long>(std::ceil(retryAfter))));
      res.set_content(RegistrationPage(false,
                                       "Not registered: too many scores from your address just now. "
                                       "Please wait a minute and send again."),
                      kHtml);
      return;
    }
    const CheckedScore checked =
        CheckRegistration(req.params, RegistrationLimits{options.maxScore, options.maxNameChars});
    if (!checked.score) {
      res.status = 400;
      res.set_content(RegistrationPage(false, checked.problem), kHtml);
      return;
    }
    try {
      const Standing st = store->Register(*checked.score, static_cast<std::int64_t>(std::time(nullptr)));
      res.set_content(RegistrationPage(true, StandingText(*checked.score, st)), kHtml);
    } catch (const std::exception& e) {
      StoreTrouble(e);
      res.status = 503;
      res.set_content(RegistrationPage(false,
                                       "Not registered: the score list cannot be reached just now. "
                                       "Please try again later."),
                      kHtml);
    }
  }

  void Results(const httplib::Request& req, httplib::Response& res) {
    const std::string data = req.params.count("data") == 1 ? req.get_param_value("data") : "";
    std::int64_t page = 1;
    bool pageOk = req.params.count("page") <= 1;
    if (req.has_param("page")) {
      const std::string p = req.get_param_value("page");
      pageOk = pageOk && !p.empty() && p.size() <= 9 && p.find_first_not_of("0123456789") == std::string::npos;
      if (pageOk) page = std::stoll(p);
      pageOk = pageOk && page >= 1;
    }
    if ((data != "0" && data != "1" && data != "2") || !pageOk) return NotFound(res);
    const int size = options.pageSize;
    const std::int64_t offset = (page - 1) * size;
    try {
      std::string html;
      std::int64_t total = 0;
      if (data == "1") {
        const auto rows = store->Best(offset, size);
        total = rows.total;
        html = BestPage(rows, page, size);
      } else if (data == "0") {
        const auto rows = store->Latest(offset, size);
        total = rows.total;
        html = LatestPage(rows, page, size);
      } else {
        const auto rows = store->Arias(offset, size);
        total = rows.total;
        html = AriasPage(rows, page, size);
      }
      if (page > PageCount(total, size)) return NotFound(res);
      res.set_header("Cache-Control", "no-cache");
      res.set_content(html, kHtml);
    } catch (const std::exception& e) {
      StoreTrouble(e);
      res.status = 503;
      res.set_content(MessagePage("Scores not available", "The score list cannot be reached just now. "
                                                          "Please try again later."),
                      kHtml);
    }
  }

  void Download(const httplib::Request& req, httplib::Response& res) {
    constexpr char kPrefix[] = "/download/";
    if (downloadsFd < 0 || req.path.rfind(kPrefix, 0) != 0 || HasEncodedSeparator(req.target)) return NotFound(res);
    const std::string rel = req.path.substr(sizeof kPrefix - 1);
    // Walk the path one name at a time from the folder itself, following no
    // link: nothing outside the folder can be reached, whatever the names.
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
      const size_t slash = rel.find('/', start);
      names.push_back(rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    for (const std::string& n : names)
      if (n.empty() || n == "." || n == ".." || n.find('\\') != std::string::npos || n.find('\0') != std::string::npos)
        return NotFound(res);
    int dir = downloadsFd;
    int fd = -1;
    for (size_t i = 0; i < names.size(); ++i) {
      const bool last = i + 1 == names.size();
      const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (last ? O_NONBLOCK : O_DIRECTORY);
      const int next = ::openat(dir, names[i].c_str(), flags);
      if (dir != downloadsFd) ::close(dir);
      if (next < 0) return NotFound(res);
      if (last) {
        fd = next;
      } else {
        dir = next;
      }
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return NotFound(res);
    }
    if (t_stream) t_stream->ExtendDeadline(Clock::now() + std::chrono::seconds(options.downloadTimeLimit));
    auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
      ::close(*p);
      delete p;
    });
    res.set_content_provider(
        static_cast<size_t>(st.st_size), "application/octet-stream",
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
          char buf[65536];
          const ssize_t n = ::pread(*file, buf, std::min(length, sizeof buf), static_cast<off_t>(offset));
          if (n <= 0) return false;
          return sink.write(buf, static_cast<size_t>(n));
        },
        [file](bool) {});
  }

  void Health(httplib::Response& res) {
    try {
      store->Check();
      res.set_content("ok\n", "text/plain; charset=utf-8");
    } catch (const std::exception& e) {
      StoreTrouble(e);
      res.status = 503;
      res.set_content("storage unavailable\n", "text/plain; charset=utf-8");
    }
    res.set_header("Cache-Control", "no-store");
  }

  static void NotFound(httplib::Response& res) {
    res.status = 404;
    res.set_content(MessagePage("Not found", "There is no page at this address."), kHtml);
  }

  void StoreTrouble(const std::exception& e) {
    const std::string line = std::string("zorvex-scored: storage: ") + Printable(e.what()) + "\n";
    std::lock_guard<std::mutex> lock(logMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
};

ScoreServer::ScoreServer(const ServerOptions& options, std::unique_ptr<ScoreStore> store)
    : m(std::make_unique<Impl>(options, std::move(store))) {
  if (!options.downloads.empty()) {
    m->downloadsFd = ::open(options.downloads.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m->downloadsFd < 0)
      throw std::runtime_error("cannot open the download folder " + options.downloads + ": " + std::strerror(errno));
  }
  auto& http = m->http;
  const int threads = options.threads;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  http.set_payload_max_length(static_cast<size_t>(options.maxRequestBytes));
  http.set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy",
       "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"Referrer-Policy", "no-referrer"},
  });
  Impl* impl = m.get();
  http.Get("/game/zorvex/GameSet.asp",
           [impl](const httplib::Request& req, httplib::Response& res) { impl->Register(req, res); });
  http.Get("/game/zorvex/GameResult.asp",
           [impl](const httplib::Request& req, httplib::Response& res) { impl->Results(req, res); });
  http.Get("/download/.*", [impl](const httplib::Request& req, httplib::Response& res) { impl->Download(req, res); });
  http.Get("/health", [impl](const httplib::Request&, httplib::Response& res) { impl->Health(res); });
  http.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(MessagePage("ZorvexC scores", "The score lists of ZorvexC, the shooter played by ear."), kHtml);
  });
  http.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) -> httplib::Server::HandlerResponse {
    if (!res.body.empty() || res.content_length_ > 0) return httplib::Server::HandlerResponse::Unhandled;
    const bool missing = res.status == 404 || res.status == 405;
    res.set_content(MessagePage(missing ? "Not found" : "Bad request",
                                missing ? "There is no page at this address." : "The request could not be understood."),
                    kHtml);
    return httplib::Server::HandlerResponse::Handled;
  }));
  http.set_exception_handler([impl](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      impl->StoreTrouble(e);
    } catch (...) {
    }
    res.status = 500;
    res.set_content(MessagePage("Server error", "Something went wrong on the server."), kHtml);
  });
  http.set_logger([impl](const httplib::Request& req, const httplib::Response& res) { impl->Log(req, res); });
}

ScoreServer::~ScoreServer() {
  if (m->downloadsFd >= 0) ::close(m->downloadsFd);
}

int ScoreServer::Bind() {
  int port = m->options.port;
  if (port == 0) {
    port = m->http.bind_to_any_port(m->options.host);
  } else if (!m->http.bind_to_port(m->options.host, port)) {
    port = -1;
  }
  if (port > 0) m->http.WidenBacklog();
  return port > 0 ? port : -1;
}

bool ScoreServer::Run() {
  // The accept loop reports the closed socket as a failure; after a stop
  // that is the way it ends.
  const bool ok = m->http.listen_after_bind();
  return ok || m->http.Stopping();
}

void ScoreServer::Stop() { m->http.BeginStop(); }
