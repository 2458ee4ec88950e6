// Opening pages in the browser, the program's folders and asset paths, the
// environment, and the build-time settings with their run-time overrides.
// (Starting programs: platform/Process.h.)
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// Opens a URL in the user's web browser. Returns false when nothing could be
// started.
bool OpenUrl(const std::string& url);
using UrlOpener = std::function<bool(const std::string& url)>;
UrlOpener SetUrlOpener(UrlOpener opener);  // nullptr restores the default

// The process's current directory, without a trailing separator (except "/").
std::string GetCurrentDir();

// The folder of the running program file (on Linux from /proc/self/exe),
// without a trailing separator.
std::string GetProgramDir();

// Asset names are written with backslashes ("\\sound\\menu\\Title.zsd");
// this turns a written path into one the file system opens.
std::string NativePath(const std::string& written);

// A setting: the environment variable's value when it is set and not empty,
// else the built-in default.
std::string Setting(const char* envName, const std::string& builtIn);

// Sets (replacing) or removes an environment variable of this process.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);
// An environment variable's value in UTF-8, every letter of it (Windows
// reads it in UTF-16); nullopt when it is not set.
std::optional<std::string> GetEnv(const std::string& name);

// A folder of the login session's own for short-lived files that only the
// user may read ($XDG_RUNTIME_DIR on Linux); "" where there is none (on
// Windows, where the temporary folder is the user's own already).
std::string SessionRuntimeFolder();

// The configuration files OpenAL Soft reads on this system, in the order it
// reads them (a later file's values win), as this process's environment and
// folders name them; files that do not exist included.
std::vector<std::string> OpenAlConfigFiles();

// Overwrites a secret (a password) with zeros in a way the compiler may not
// leave out, before its memory is given back.
void WipeBytes(void* data, std::size_t size);

}  // namespace plat
