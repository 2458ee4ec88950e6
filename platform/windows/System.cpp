#include "platform/System.h"

#include <stdlib.h>

#include <vector>

#include "platform/windows/Win32.h"

namespace plat {

std::string GetProgramDir() {
  std::vector<wchar_t> buf(32768);
  const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return GetCurrentDir();
  std::string path = Narrow(std::wstring(buf.data(), n));
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return GetCurrentDir();
  // "C:\" keeps its separator, as "/" does.
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, slash);
}

// Through the C runtime, which keeps its own copy of the environment (what
// getenv reads) and hands the change on to the process's (what the system
// and OpenAL Soft read).
void SetEnv(const std::string& name, const std::string& value) {
  ::_wputenv_s(Widen(name).c_str(), Widen(value).c_str());
}

// An empty value removes the variable.
void UnsetEnv(const std::string& name) { ::_wputenv_s(Widen(name).c_str(), L""); }

void WipeBytes(void* data, std::size_t size) {
  if (size != 0) ::SecureZeroMemory(data, size);
}

}  // namespace plat
