#include "platform/System.h"

#include <stdlib.h>

#include <vector>

#include "platform/Folders.h"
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

// The C runtime's copy, which SetEnv keeps up to date.
std::optional<std::string> GetEnv(const std::string& name) {
  const wchar_t* v = ::_wgetenv(Widen(name).c_str());
  if (!v) return std::nullopt;
  return Narrow(v);
}

// Under Wine $XDG_RUNTIME_DIR may come through from the Linux session,
// naming a folder of the Unix side: it is not ours to use.
std::string SessionRuntimeFolder() { return ""; }

std::vector<std::string> OpenAlConfigFiles() {
  std::vector<std::string> files;
  // The roaming application data folder, then beside the program, then the
  // one the environment names.
  const std::string appData = UserConfigFolder();
  if (!appData.empty()) files.push_back(appData + "\\alsoft.ini");
  const std::string programDir = GetProgramDir();
  files.push_back(programDir + (programDir.back() == '\\' ? "" : "\\") + "alsoft.ini");
  const std::string own = GetEnv("ALSOFT_CONF").value_or("");
  if (!own.empty()) files.push_back(own);
  return files;
}

void WipeBytes(void* data, std::size_t size) {
  if (size != 0) ::SecureZeroMemory(data, size);
}

}  // namespace plat
