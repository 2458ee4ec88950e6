#include "fetch/StartVerified.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

pid_t StartVerifiedProgram(int fd, const std::string& argv0, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(argv0.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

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
  // Reap it when it ends, so it never stays behind as a zombie while we run.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}
