/*
 * Answers questions about the process's surroundings: its folder, its environment and the places
 * where OpenAL settings may lie. Environment values come through GetEnv, which keeps an unset
 * variable apart from an empty one; the callers here treat both alike.
 */
#include "platform/System.h"

#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace plat {

std::string GetProgramDir() {
  std::string buf(4096, '\0');
  // readlink adds no terminator and returns the length, hence the resize below.
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return GetCurrentDir();
  buf.resize(static_cast<size_t>(n));
  const size_t slash = buf.rfind('/');
  if (slash == std::string::npos) return GetCurrentDir();
  if (slash == 0) return "/";
  return buf.substr(0, slash);
}

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

std::optional<std::string> GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string SessionRuntimeFolder() { return GetEnv("XDG_RUNTIME_DIR").value_or(""); }

// Lists candidates from least to most important, without checking that they exist.
std::vector<std::string> OpenAlConfigFiles() {
  const std::string home = GetEnv("HOME").value_or("");
  std::vector<std::string> files = {"/etc/openal/alsoft.conf"};
  // The system folders are read from the least to the most important, that
  // is from the last named to the first.
  std::string dirs = GetEnv("XDG_CONFIG_DIRS").value_or("");
  if (dirs.empty()) dirs = "/etc/xdg";
  std::vector<std::string> sys;
  std::stringstream ss(dirs);
  for (std::string d; std::getline(ss, d, ':');)
    if (!d.empty() && d[0] == '/') sys.push_back(d + "/alsoft.conf");
  // Reversed: "/a:/b" yields /b's file and then /a's, so the first-named folder is read later and
  // wins.
  files.insert(files.end(), sys.rbegin(), sys.rend());
  if (!home.empty()) files.push_back(home + "/.alsoftrc");
  const std::string xdgHome = GetEnv("XDG_CONFIG_HOME").value_or("");
  if (!xdgHome.empty()) {
    files.push_back(xdgHome + "/alsoft.conf");
  } else if (!home.empty()) {
    files.push_back(home + "/.config/alsoft.conf");
  }
  // Beside the program, then the one the environment names.
  const std::string programDir = GetProgramDir();
  files.push_back(programDir + (programDir == "/" ? "" : "/") + "alsoft.conf");
  const std::string own = GetEnv("ALSOFT_CONF").value_or("");
  if (!own.empty()) files.push_back(own);
  return files;
}

// Unlike memset, explicit_bzero is not optimised away when the buffer is never read again.
void WipeBytes(void* data, std::size_t size) {
  if (size != 0) ::explicit_bzero(data, size);
}

}  // namespace plat
