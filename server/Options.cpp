/*
 * Turns the command line into a ServerOptions. ParseOptions walks the arguments and looks each
 * name up in a table of setters, which check the value and store it in the result; the small
 * parsers at the top check numbers and the listen address. The first unknown name, absent value or
 * refused value ends the parse with a message in error. An absent result therefore means either
 * help or an error, and wantHelp tells them apart.
 */
#include "server/Options.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

// Takes plain digits with an optional minus and nothing else: from_chars accepts no blanks and no
// plus, and the test of ptr against end refuses "12x". A number too big for int comes back as an
// error code, not as a wrapped value. out keeps its old value on failure.
bool ParseInt(const std::string& text, int low, int high, int& out) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty() || value < low || value > high) return false;
  out = value;
  return true;
}

// strtod is laxer than from_chars: it takes "inf" and "nan", so isfinite has to follow, and nan
// would pass both range comparisons. Comparing end with the full length refuses trailing text.
bool ParseRate(const std::string& text, double& out) {
  if (text.empty() || text.size() > 20) return false;
  char* end = nullptr;
  // strtod sets errno on overflow but does not clear it on success, so an old value would refuse a
  // good number.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 || value > 1e9)
    return false;
  out = value;
  return true;
}

// "HOST:PORT", "[IPv6]:PORT"; port 0 lets the system choose.
bool ParseListen(const std::string& text, std::string& host, int& port) {
  // The last colon parts host and port, since an IPv6 host has colons of its own.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string h = text.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h.empty()) return false;
  // Comes last among the tests, so a refused text changes neither host nor port.
  if (!ParseInt(text.substr(colon + 1), 0, 65535, port)) return false;
  host = h;
  return true;
}

}  // namespace

// The defaults here are plain text, apart from ServerOptions and the table in ParseOptions, so a
// changed option or default must be changed here too.
std::string UsageText() {
  return "Usage: zorvex-scored [OPTION]...\n"
         "The score server of ZorvexC: takes score registrations and serves the\n"
         "NetRecord, NewChallenger and NetCountry pages.\n"
         "\n"
         "  --listen HOST:PORT        address to listen on (default 127.0.0.1:8080;\n"
         "                            port 0 picks a free one); the address in use is\n"
         "                            printed as the first line on standard output\n"
         "  --db URL                  sqlite:PATH or postgresql://... (default: sqlite:\n"
         "                            $XDG_DATA_HOME/zorvexc/scores.sqlite, or under\n"
         "                            ~/.local/share when XDG_DATA_HOME is not set)\n"
         "  --downloads DIR           serve the files of DIR read-only under /download/\n"
         "  --rate-limit N            registrations per minute from one address\n"
         "                            (default 6; 0 turns the limit off)\n"
         "  --rate-burst N            registrations one address may make at once\n"
         "                            before the limit applies (default 10)\n"
         "  --trust-proxy ADDR        believe X-Forwarded-For from this reverse proxy\n"
         "                            (may be given more than once)\n"
         "  --page-size N             rows per result page (default 50)\n"
         "  --max-score N             highest score accepted (default 3000)\n"
         "  --max-name N              longest name accepted, in characters (default 32)\n"
         "  --threads N               requests worked on at once (default 16)\n"
         "  --max-connections N       open connections in all (default 10000)\n"
         "  --max-connections-per-address N\n"
         "                            open connections from one address, proxies\n"
         "                            given to --trust-proxy excepted (default 128)\n"
         "  --keep-alive SECONDS      how long an idle connection stays open (default 5)\n"
         "  --keep-alive-requests N   requests on one connection (default 100)\n"
         "  --request-time-limit S    time for a request to arrive and be answered\n"
         "                            (default 10)\n"
         "  --download-time-limit S   time for a download to be sent (default 600)\n"
         "  --io-timeout SECONDS      a read or write without progress for this long\n"
         "                            closes the connection (default 5)\n"
         "  --max-request-bytes N     request line, headers and body together\n"
         "                            (default 16384)\n"
         "  --help                    show this text\n"
         "\n"
         "Stops cleanly on SIGTERM or SIGINT: requests in flight are answered first.\n"
         "One line per request is logged to standard error.\n";
}

std::optional<ServerOptions> ParseOptions(const std::vector<std::string>& args, std::string& error, bool& wantHelp) {
  ServerOptions o;
  wantHelp = false;
  using Setter = std::function<bool(const std::string&)>;
  // Captures the field itself by reference, so the setter writes into o, which must outlive the
  // table.
  auto integer = [](int& field, int low, int high) -> Setter {
    return [&field, low, high](const std::string& v) { return ParseInt(v, low, high, field); };
  };
  const std::map<std::string, Setter> setters = {
      {"--listen", [&](const std::string& v) { return ParseListen(v, o.host, o.port); }},
      {"--db",
       [&](const std::string& v) {
         o.db = v;
         // Only the prefix is looked at. The value is stored before the test, which does no harm
         // because a refusal discards o.
         return v.rfind("sqlite:", 0) == 0 || v.rfind("postgresql://", 0) == 0 || v.rfind("postgres://", 0) == 0;
       }},
      {"--downloads",
       [&](const std::string& v) {
         o.downloads = v;
         return !v.empty();
       }},
      {"--rate-limit", [&](const std::string& v) { return ParseRate(v, o.rateLimitPerMinute); }},
      {"--rate-burst", integer(o.rateBurst, 1, 1000000)},
      {"--trust-proxy",
       [&](const std::string& v) {
         o.trustedProxies.push_back(v);
         return !v.empty();
       }},
      {"--page-size", integer(o.pageSize, 1, 1000)},
      {"--max-score", integer(o.maxScore, 10, 1000000000)},
      {"--max-name", integer(o.maxNameChars, 1, 1000)},
      {"--threads", integer(o.threads, 1, 1000)},
      {"--max-connections", integer(o.maxConnections, 1, 1000000)},
      {"--max-connections-per-address", integer(o.maxConnectionsPerAddress, 1, 1000000)},
      {"--keep-alive", integer(o.keepAliveSeconds, 0, 3600)},
      {"--keep-alive-requests", integer(o.keepAliveRequests, 1, 1000000)},
      {"--request-time-limit", integer(o.requestTimeLimit, 1, 3600)},
      {"--download-time-limit", integer(o.downloadTimeLimit, 1, 86400)},
      {"--io-timeout", integer(o.ioTimeout, 1, 3600)},
      {"--max-request-bytes", integer(o.maxRequestBytes, 1024, 1 << 24)},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (name == "--help" || name == "-h") {
      wantHelp = true;
      return std::nullopt;
    }
    // Splits at the first "=", so "--db=sqlite:a=b" gives the value "sqlite:a=b". "--db=" gives an
    // empty value, which the setter refuses, and does not take the next argument.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const auto it = setters.find(name);
    if (it == setters.end()) {
      error = "unknown option: " + name;
      return std::nullopt;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return std::nullopt;
      }
      // Takes the next argument whatever it looks like: in "--downloads --help" the directory is
      // "--help".
      value = args[++i];
    }
    if (!it->second(*value)) {
      error = "bad value for " + name + ": " + *value;
      return std::nullopt;
    }
  }
  // Empty means that --db was not given, since its setter accepts no value without a prefix.
  if (o.db.empty()) o.db = DefaultDatabaseUrl();
  return o;
}

// Only builds the text: with no XDG_DATA_HOME and HOME=/home/u it is
// "sqlite:/home/u/.local/share/zorvexc/scores.sqlite". Without either, the path is relative to the
// working directory.
std::string DefaultDatabaseUrl() {
  // The XDG rules: a relative XDG_DATA_HOME is to be ignored.
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    base = std::string(home) + "/.local/share";
  } else {
    base = ".";
  }
  return "sqlite:" + base + "/zorvexc/scores.sqlite";
}
