#include "platform/Process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace plat {
namespace {

std::vector<char*> Argv(const std::string& argv0, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(argv0.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Reaps the child when it ends, so it never stays behind as a zombie while
// we run.
void ReapLater(pid_t pid) {
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

ProcessId StartProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv = Argv(path, args);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  ReapLater(pid);
  return pid;
}

ProcessId StartVerifiedProgram(FileHandle fd, const std::string& argv0, const std::vector<std::string>& args) {
  std::vector<char*> argv = Argv(argv0, args);

  // Tells us whether the exec worked: it closes on success, or carries the
  // child's errno.
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(status[0]);
    ::close(status[1]);
    return -1;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on. A script (#!) is read by
    // its interpreter through /dev/fd, so the handle has to survive the exec.
    ::fcntl(fd, F_SETFD, 0);
    ::fexecve(fd, argv.data(), environ);
    const int err = errno;
    ssize_t ignored = ::write(status[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  ::close(status[1]);
  int err = 0;
  ssize_t n;
  while ((n = ::read(status[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(status[0]);
  if (n > 0) {
    ::waitpid(pid, nullptr, 0);
    errno = err;
    return -1;
  }
  ReapLater(pid);
  return pid;
}

bool StartDetached(const std::string& program, const std::string& folder) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The program's own session, so it outlives us.
    ::setsid();
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    const char* argv[] = {program.c_str(), nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  return true;
}

bool RunWithInput(const std::string& program, const std::vector<std::string>& args, FileHandle input, int& exitCode) {
  exitCode = -1;
  std::vector<char*> argv = Argv(program, args);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (::dup2(input, 0) < 0 || ::lseek(0, 0, SEEK_SET) != 0 || devnull < 0 || ::dup2(devnull, 1) < 0) ::_exit(127);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
  return true;
}

bool ProcessAlive(ProcessId pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

void BlockSignalsInThisThread() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace plat
