#include "platform/System.h"

#include <string.h>
#include <unistd.h>

#include <cstdlib>

namespace plat {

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

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

void WipeBytes(void* data, std::size_t size) {
  if (size != 0) ::explicit_bzero(data, size);
}

}  // namespace plat
