// A speech-dispatcher of the test's own whose only voice appends each piece
// of text it gets to a file (the service cuts long texts at sentence ends).
// It points SPEECHD_ADDRESS (and HOME) of this process, and so of every
// program the test starts, at itself.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace speechtest {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

inline pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Waits (boundedly) until done() holds; the bound only keeps a broken run
// from hanging, it measures nothing.
template <class F>
bool WaitFor(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

inline fs::path MakeTempDir() {
  std::string templ = (fs::temp_directory_path() / "zc-speech-XXXXXX").string();
  return fs::path(mkdtemp(templ.data()));
}

class PrivateSpeechDispatcher {
 public:
  PrivateSpeechDispatcher() : m_dir(MakeTempDir()) {
    fs::create_directories(m_dir / "conf" / "modules");
    WriteFile(m_dir / "conf" / "speechd.conf",
              "AddModule \"capture\" \"sd_generic\" \"capture.conf\"\n"
              "DefaultModule capture\n"
              "AudioOutputMethod \"libao\"\n"
              "LogDir \"" +
                  m_dir.string() + "\"\n");
    WriteFile(m_dir / "conf" / "modules" / "capture.conf", "GenericExecuteSynth \"printf %s \\'$DATA\\' >> " +
                                                               Spoken().string() +
                                                               "\"\n"
                                                               "GenericLanguage \"en\" \"en\" \"utf-8\"\n"
                                                               "AddVoice \"en\" \"MALE1\" \"en\"\n");
    // The module opens a sound output even though it never plays: libao's
    // null driver, chosen through its per-user file.
    WriteFile(m_dir / ".libao", "default_driver=null\n");
    setenv("HOME", m_dir.c_str(), 1);
    setenv("XDG_CACHE_HOME", m_dir.c_str(), 1);
    const std::string socket = (m_dir / "speechd.sock").string();
    m_pid = Spawn({"speech-dispatcher", "-s", "-t", "0", "-C", (m_dir / "conf").string(), "-c", "unix_socket", "-S",
                   socket, "-P", (m_dir / "speechd.pid").string(), "-m", "/usr/lib/speech-dispatcher-modules"});
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket).c_str(), 1);
    m_ready = m_pid > 0 && WaitFor([&] { return fs::exists(socket); });
  }
  ~PrivateSpeechDispatcher() {
    Stop(m_pid);
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  PrivateSpeechDispatcher(const PrivateSpeechDispatcher&) = delete;
  PrivateSpeechDispatcher& operator=(const PrivateSpeechDispatcher&) = delete;
  bool Ready() const { return m_ready; }
  fs::path Spoken() const { return m_dir / "spoken.txt"; }

 private:
  fs::path m_dir;
  pid_t m_pid = -1;
  bool m_ready = false;
};

}  // namespace speechtest
