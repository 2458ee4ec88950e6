// Small helpers shared by the launcher's tests: temporary folders, running
// programs, signing with minisign, and a local HTTP server.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

extern char** environ;

namespace hoptest {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "hopper-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return (m_path / name).string(); }

 private:
  fs::path m_path;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  chmod(path.c_str(), mode);
}

inline bool IsExecutable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) != 0;
}

inline mode_t Mode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct RunResult {
  bool finished = false;
  int exitCode = -1;
};

// Starts a program (looked up in PATH) with the given environment changes
// (an empty value removes the variable) and working folder (empty: ours),
// stdout and stderr into files. Returns its process id, or -1.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                   const std::string& outPath = "/dev/null", const std::string& errPath = "/dev/null",
                   const std::string& cwd = "") {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!env.count(name)) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (!value.empty()) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for a started program; one still running after the deadline is
// killed and reported as not finished.
inline RunResult Await(pid_t pid, std::chrono::milliseconds deadline = std::chrono::seconds(120)) {
  RunResult result;
  if (pid <= 0) return result;
  const auto until = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.finished = true;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Spawn and Await in one.
inline RunResult Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                     const std::string& outPath = "/dev/null", const std::string& errPath = "/dev/null",
                     std::chrono::seconds deadline = std::chrono::seconds(120)) {
  return Await(Spawn(argv, env, outPath, errPath), deadline);
}

#ifdef ZC_MINISIGN
// The key pair the test build of the launcher trusts.
inline std::string TestSecretKey() { return std::string(ZC_HOPPER_KEY_DIR) + "/test.sec"; }
inline std::string TestPublicKey() {
  std::istringstream lines(ReadFile(std::string(ZC_HOPPER_KEY_DIR) + "/test.pub"));
  std::string line;
  std::getline(lines, line);  // untrusted comment
  std::getline(lines, line);
  return line;
}

// Makes another key pair in dir; returns its public key line.
inline std::string MakeKeyPair(const TempDir& dir, const std::string& name) {
  const RunResult r = Run({ZC_MINISIGN, "-G", "-f", "-W", "-p", dir / (name + ".pub"), "-s", dir / (name + ".sec")});
  if (!r.finished || r.exitCode != 0) throw std::runtime_error("minisign -G failed");
  std::istringstream lines(ReadFile(dir / (name + ".pub")));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  return line;
}

// Signs file with the secret key and returns the .minisig text.
inline std::string Sign(const std::string& secretKey, const std::string& file, bool legacy = false,
                        const std::string& trustedComment = "zorvexc updater") {
  const std::string sigPath = file + ".sig-" + std::to_string(getpid());
  std::vector<std::string> argv = {ZC_MINISIGN, "-S", "-W",    "-s", secretKey,     "-m",
                                   file,        "-x", sigPath, "-t", trustedComment};
  if (legacy) argv.push_back("-l");
  const RunResult r = Run(argv);
  if (!r.finished || r.exitCode != 0) throw std::runtime_error("minisign -S failed");
  std::string text = ReadFile(sigPath);
  std::remove(sigPath.c_str());
  return text;
}

// The stand-in updater's bytes (see FakeUpdater.cpp), and an attacker's
// copy of it that reports itself when it runs.
#ifdef ZC_FAKE_UPDATER
inline std::string FakeUpdater() { return ReadFile(ZC_FAKE_UPDATER); }
inline std::string EvilUpdater() { return FakeUpdater() + "\nEVIL\n"; }
#endif
#endif  // ZC_MINISIGN

// An HTTP server on 127.0.0.1 in this process, on a port of its choosing.
class LocalServer {
 public:
  LocalServer() = default;
  ~LocalServer() { Stop(); }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& server() { return m_server; }

  // Call after the routes are set.
  void Start() {
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void Stop() {
    if (m_thread.joinable()) {
      m_server.stop();
      m_thread.join();
    }
  }
  int port() const { return m_port; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

 private:
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
};

// A port on 127.0.0.1 where nothing listens.
inline int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // bound but never listening, and now closed: connections are refused
  return ntohs(addr.sin_port);
}

}  // namespace hoptest
