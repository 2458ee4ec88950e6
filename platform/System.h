// Opening pages in the browser, starting programs, folders and asset paths,
// and the build-time settings with their run-time overrides.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace plat {

// Opens a URL in the user's web browser. Returns false when nothing could be
// started.
bool OpenUrl(const std::string& url);
using UrlOpener = std::function<bool(const std::string& url)>;
UrlOpener SetUrlOpener(UrlOpener opener);  // nullptr restores the default

// Starts the program at path with the given arguments (argv[1..]); argv[0] is
// the path itself. Never goes through a shell. Does not wait. Returns the new
// process id, or -1 when it could not be started. The child is reaped in the
// background so it never lingers as a zombie.
pid_t StartProgram(const std::string& path, const std::vector<std::string>& args);

// The process's current directory, without a trailing separator (except "/").
std::string GetCurrentDir();

// The folder of the running program file (from /proc/self/exe), without a
// trailing separator.
std::string GetProgramDir();

// Asset names are written with backslashes ("\\sound\\menu\\Title.zsd");
// this turns a written path into one the file system opens.
std::string NativePath(const std::string& written);

// A setting: the environment variable's value when it is set and not empty,
// else the built-in default.
std::string Setting(const char* envName, const std::string& builtIn);

}  // namespace plat
