#include "platform/System.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <wx/log.h>
#include <wx/utils.h>

extern char** environ;

namespace plat {
namespace {

UrlOpener& Opener() {
  static UrlOpener opener;
  return opener;
}

}  // namespace

UrlOpener SetUrlOpener(UrlOpener opener) {
  UrlOpener old = std::move(Opener());
  Opener() = std::move(opener);
  return old;
}

bool OpenUrl(const std::string& url) {
  if (Opener()) return Opener()(url);
  // A page that cannot be opened leaves the program as it was: the toolkit
  // would otherwise put up an error box of its own, which takes the keys
  // and which nothing reads out.
  wxLogNull quiet;
  return wxLaunchDefaultBrowser(wxString::FromUTF8(url.c_str()));
}

pid_t StartProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  // Reap it when it ends, so it never stays behind as a zombie while we run.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

std::string GetCurrentDir() {
  std::string buf(4096, '\0');
  if (!getcwd(buf.data(), buf.size())) return ".";
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  if (buf.size() > 1 && buf.back() == '/') buf.pop_back();
  return buf;
}

std::string GetProgramDir() {
  std::string buf(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return GetCurrentDir();
  buf.resize(static_cast<size_t>(n));
  const size_t slash = buf.rfind('/');
  if (slash == std::string::npos) return GetCurrentDir();
  if (slash == 0) return "/";
  return buf.substr(0, slash);
}

std::string NativePath(const std::string& written) {
  std::string p = written;
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

std::string Setting(const char* envName, const std::string& builtIn) {
  const char* v = std::getenv(envName);
  if (v && *v) return v;
  return builtIn;
}

}  // namespace plat
