// The real zorvex-scored program, started for a test on 127.0.0.1 with a
// free port, and a throwaway store: a SQLite file in a temporary folder, or
// a fresh database in the PostgreSQL cluster named by ZC_TEST_POSTGRES_URL.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <pqxx/pqxx>

extern char** environ;

namespace scoredtest {

namespace fs = std::filesystem;

inline std::string ProgramPath() { return std::string(ZC_TEST_BASE_DIR) + "/zorvex-scored"; }

inline fs::path FreshFolder(const std::string& what) {
  std::random_device rd;
  const fs::path dir =
      fs::temp_directory_path() / ("zc-" + what + "-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

// A database for one test: a SQLite file, or a fresh PostgreSQL database
// dropped again at the end.
class TestDatabase {
 public:
  explicit TestDatabase(const std::string& kind) : m_kind(kind) {
    if (kind == "sqlite") {
      m_dir = FreshFolder("sqlite");
      m_url = "sqlite:" + (m_dir / "data" / "scores.sqlite").string();
      return;
    }
    const char* cluster = std::getenv("ZC_TEST_POSTGRES_URL");
    if (!cluster || !*cluster) return;
    std::random_device rd;
    m_name = "zc_test_" + std::to_string(getpid()) + "_" + std::to_string(rd());
    pqxx::connection c(cluster);
    pqxx::nontransaction(c).exec("CREATE DATABASE " + m_name);
    // Same cluster, other database: replace the path of the URL.
    std::string url = cluster;
    const size_t query = url.find('?');
    const std::string tail = query == std::string::npos ? "" : url.substr(query);
    if (query != std::string::npos) url.resize(query);
    const size_t slash = url.find('/', url.find("://") + 3);
    if (slash != std::string::npos) url.resize(slash);
    m_url = url + "/" + m_name + tail;
  }
  ~TestDatabase() {
    std::error_code ec;
    if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    if (!m_name.empty()) {
      try {
        pqxx::connection c(std::getenv("ZC_TEST_POSTGRES_URL"));
        pqxx::nontransaction(c).exec("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
      } catch (const std::exception&) {
      }
    }
  }
  bool Available() const { return !m_url.empty(); }
  const std::string& Url() const { return m_url; }
  const fs::path& Dir() const { return m_dir; }

 private:
  std::string m_kind;
  std::string m_url;
  std::string m_name;
  fs::path m_dir;
};

class ScoredProcess {
 public:
  // args come after --listen 127.0.0.1:0; env entries "K=V" are added.
  explicit ScoredProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {ProgramPath(), "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), args.begin(), args.end());
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (const char* log = std::getenv("ZC_TEST_SERVER_LOG"))
      posix_spawn_file_actions_addopen(&actions, 2, log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.push_back(*e);
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    const int rc = posix_spawn(&m_pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start zorvex-scored");
    }
    m_out = out[0];
    // The first line on standard output is the address in use.
    std::string line;
    char c;
    for (;;) {
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0 || ::read(m_out, &c, 1) != 1) break;
      if (c == '\n') break;
      line += c;
    }
    m_base = line;
  }
  ~ScoredProcess() {
    if (m_pid > 0) Stop(SIGKILL);
    if (m_out >= 0) ::close(m_out);
  }

  bool Started() const { return m_base.rfind("http://127.0.0.1:", 0) == 0; }
  const std::string& Base() const { return m_base; }
  int Port() const { return std::stoi(m_base.substr(m_base.rfind(':') + 1)); }

  // Sends sig and returns the wait status.
  int Stop(int sig = SIGTERM) {
    if (m_pid <= 0) return m_status;
    ::kill(m_pid, sig);
    ::waitpid(m_pid, &m_status, 0);
    m_pid = 0;
    return m_status;
  }
  // Waits for the program to end by itself (for start-up failures).
  int Wait() {
    if (m_pid > 0) {
      ::waitpid(m_pid, &m_status, 0);
      m_pid = 0;
    }
    return m_status;
  }

 private:
  pid_t m_pid = 0;
  int m_out = -1;
  int m_status = -1;
  std::string m_base;
};

// A plain TCP connection to the server, optionally from another loopback
// address, for requests no ordinary client would send.
class RawClient {
 public:
  RawClient(int port, const char* from = nullptr) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, from, &local.sin_addr);
      ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot connect");
  }
  ~RawClient() { ::close(m_fd); }
  bool Send(const std::string& bytes) {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until the server closes the connection (or waitMs passes with
  // nothing new); returns what came.
  std::string ReadAll(int waitMs = 30000, bool* closed = nullptr) {
    std::string got;
    char buf[65536];
    for (;;) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, waitMs) <= 0) {
        if (closed) *closed = false;
        return got;
      }
      const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) {
        if (closed) *closed = true;
        return got;
      }
      got.append(buf, static_cast<size_t>(n));
    }
  }
  // Reads exactly n bytes (or less if the connection ends).
  std::string Read(size_t n) {
    std::string got;
    char buf[65536];
    while (got.size() < n) {
      const ssize_t r = ::recv(m_fd, buf, std::min(sizeof buf, n - got.size()), 0);
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }

 private:
  int m_fd = -1;
};

// A whole request on a fresh connection; the raw answer.
inline std::string RawGet(int port, const std::string& target, const std::string& extraHeaders = "",
                          const char* from = nullptr, const std::string& method = "GET") {
  RawClient c(port, from);
  c.Send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders + "\r\n");
  return c.ReadAll();
}

inline int StatusOf(const std::string& response) { return response.size() > 12 ? std::atoi(response.c_str() + 9) : 0; }

inline std::string BodyOf(const std::string& response) {
  const size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

}  // namespace scoredtest
