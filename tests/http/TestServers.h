// Local servers for the network tests: a cpp-httplib server on 127.0.0.1
// that logs every request it routes, and a bare listener that records the
// request bytes exactly as they came over the wire and can answer with any
// bytes, slowly, or not at all.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace zctest {

inline bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// A routed server; requests are logged as they were understood, in the order
// they arrived (before they are answered).
class HttpServer {
 public:
  struct Logged {
    std::string method;
    std::string target;
    std::string version;
    httplib::Headers headers;
    std::string body;
  };

  HttpServer() {
    svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_log.push_back({req.method, req.target, req.version, req.headers, req.body});
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~HttpServer() { Stop(); }

  // Call after the routes are set.
  void Start() {
    m_port = svr.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("test server could not bind");
    m_thread = std::thread([this] { svr.listen_after_bind(); });
    // stop() before the loop runs would be lost and leave the loop running.
    for (int i = 0; i < 500 && !svr.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void Stop() {
    if (m_thread.joinable()) {
      svr.stop();
      m_thread.join();
    }
  }

  int Port() const { return m_port; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  std::string Url(const std::string& path) const { return Base() + path; }
  std::vector<Logged> Log() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
  }

  httplib::Server svr;

 private:
  int m_port = 0;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<Logged> m_log;
};

// A bare listener. Each connection is read up to the end of its headers (and
// a body of the announced Content-Length, if it comes), recorded, then
// handed to the handler, one connection at a time; the connection is closed
// when the handler returns.
class RawServer {
 public:
  struct Conn {
    std::string request;
    int fd = -1;
    const std::atomic<bool>* stopping = nullptr;

    void Send(const std::string& bytes) const {
      size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
      }
    }
    // Says nothing until the client gives up or the server stops.
    void Hold() const {
      char buf[256];
      while (!stopping->load()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
      }
    }
    void Pause(int ms) const {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (!stopping->load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  using Handler = std::function<void(Conn&)>;

  explicit RawServer(Handler handler) : m_handler(std::move(handler)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0)
      throw std::runtime_error("raw server could not listen");
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Loop(); });
  }
  ~RawServer() {
    m_stopping = true;
    m_thread.join();
    ::close(m_listen);
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int Port() const { return m_port; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

 private:
  void Loop() {
    while (!m_stopping) {
      pollfd p{m_listen, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(m_listen, nullptr, nullptr);
      if (fd < 0) continue;
      Conn conn;
      conn.fd = fd;
      conn.stopping = &m_stopping;
      conn.request = ReadRequest(fd);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(conn.request);
      }
      m_handler(conn);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }

  // Reads the head and, when one is announced, the body; waits at most two
  // seconds for bytes that do not come.
  std::string ReadRequest(int fd) {
    std::string data;
    size_t want = std::string::npos;
    char buf[4096];
    while (!m_stopping) {
      const size_t head = data.find("\r\n\r\n");
      if (head != std::string::npos && want == std::string::npos) {
        want = head + 4;
        size_t pos = data.find("\r\n") + 2;
        while (pos < head) {
          const size_t eol = data.find("\r\n", pos);
          const std::string line = data.substr(pos, eol - pos);
          if (StartsWithNoCase(line, "Content-Length:")) want += std::stoul(line.substr(15));
          pos = eol + 2;
        }
      }
      if (want != std::string::npos && data.size() >= want) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    return data;
  }

  Handler m_handler;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
};

// An HTTP/1.0 answer with the given status line tail, headers and body,
// ended by closing the connection.
inline std::string RawResponse(const std::string& status, const std::string& body, const std::string& headers = "") {
  return "HTTP/1.0 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace zctest
