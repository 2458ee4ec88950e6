#include "platform/System.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <wx/log.h>
#include <wx/utils.h>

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

std::string GetCurrentDir() {
  std::error_code ec;
  // UTF-8 on every system: on Windows the plain string() is the ANSI code
  // page, which cannot hold every user name the folder may contain.
  const std::u8string u8 = std::filesystem::current_path(ec).u8string();
  std::string dir(u8.begin(), u8.end());
  if (ec || dir.empty()) return ".";
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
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
