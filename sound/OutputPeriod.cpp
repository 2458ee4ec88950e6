#include "sound/OutputPeriod.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/System.h"

namespace snd {

namespace {

// Far more than any configuration file of the sound library holds.
constexpr std::uint64_t kMaxConfigBytes = 1 << 20;

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The start of our passing configuration file's path, in UTF-8: in the
// user's own runtime folder where the session has one (Linux), else in the
// system's temporary folder (TMPDIR or /tmp on Linux; TMP, TEMP or the
// profile's Temp on Windows). Empty, with the reason on stderr, when there
// is none: the sound library then keeps its own period.
std::string PassingFilePrefix() {
  constexpr const char* kName = "zorvexc-alsoft-";
  const std::string runtime = plat::SessionRuntimeFolder();
  if (!runtime.empty()) return runtime + "/" + kName;
  std::error_code ec;
  const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec || tmp.empty()) {
    std::fprintf(stderr,
                 "ZorvexC: no temporary folder for the sound output's settings (%s); sounds keep the default delay\n",
                 ec ? ec.message().c_str() : "none named");
    return {};
  }
  // On Windows string() is the ANSI code page, which cannot hold every user
  // name the folder may contain; the file functions take UTF-8.
  const std::u8string u8 = (tmp / kName).u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace

bool ConfigSetsPeriod(const std::string& path) {
  std::string text;
  if (plat::ReadWholeFile(path, kMaxConfigBytes, text) != plat::WholeFile::Ok) return false;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // An empty value is the library's "not set".
    if ((key == "period_size" || key == "periods") && !value.empty()) return true;
  }
  return false;
}

ShortPeriodRequest::ShortPeriodRequest() {
  for (const std::string& f : plat::OpenAlConfigFiles())
    if (ConfigSetsPeriod(f)) return;

  // ALSOFT_CONF names the file read last, whose values win. Ours carries
  // the player's own file (if any) and then our period, so nothing of theirs
  // is lost.
  const std::optional<std::string> old = plat::GetEnv("ALSOFT_CONF");
  m_hadConf = old.has_value();
  if (old) m_oldConf = *old;
  std::string contents;
  // A file of theirs that we cannot take in full stays theirs alone: the
  // library reads it as it always does, without our period.
  if (old && !old->empty() && plat::ReadWholeFile(*old, kMaxConfigBytes, contents) == plat::WholeFile::Unreadable)
    return;
  contents +=
      "\n[general]\nperiod_size = " + std::to_string(kPeriodFrames) + "\nperiods = " + std::to_string(kPeriods) + "\n";

  const std::string prefix = PassingFilePrefix();
  if (prefix.empty()) return;
  std::string file;
  if (!plat::WriteUniqueFile(prefix, contents, file)) {
    std::fprintf(stderr, "ZorvexC: cannot write the sound output's settings (%s*); sounds keep the default delay\n",
                 prefix.c_str());
    return;
  }
  m_file = file;
  plat::SetEnv("ALSOFT_CONF", m_file);
}

ShortPeriodRequest::~ShortPeriodRequest() {
  if (m_file.empty()) return;
  // Programs we start later (the update launcher) get the environment we
  // were given.
  if (m_hadConf) {
    plat::SetEnv("ALSOFT_CONF", m_oldConf);
  } else {
    plat::UnsetEnv("ALSOFT_CONF");
  }
  // The path is UTF-8; a plain string would be read in the ANSI code page on
  // Windows, and a temporary folder under a non-ASCII user name missed.
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(std::u8string(m_file.begin(), m_file.end())), ec);
}

}  // namespace snd
