/*
 * Cuts URL text into the pieces a request needs and picks a proxy from environment variables,
 * which are read afresh at each call. SplitUrl is the main path: it checks the scheme, isolates
 * the authority, validates host and port, and passes what follows through WithoutFragment and
 * CanonicalObject. HasScheme and ResolveRelative deal with locations that may lack a server, while
 * ProxyFor lets NoProxyFor veto the proxy it found. No state is kept between calls, so the
 * functions can be called in any order.
 */
#include "http/UrlTarget.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace wex {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A variable that is set but empty counts as unset, so the search moves on to the next name.
std::string EnvValue(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (v && *v) return v;
  }
  return "";
}

// Entries match whole names or parent domains: "lan" and ".lan" both cover "lan" and "pc.lan", but
// not "wlan", because the character before the suffix must be a dot.
bool NoProxyFor(const std::string& host) {
  const std::string list = EnvValue({"no_proxy", "NO_PROXY"});
  std::string h = host;
  // The list is compared with bare IPv6 addresses, so the URL's brackets come off first.
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  std::transform(h.begin(), h.end(), h.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    std::string entry = list.substr(pos, comma - pos);
    pos = comma + 1;
    // For an all-blank entry the search gives npos and everything is erased; the next line's npos
    // + 1 then wraps to 0, which is harmless.
    entry.erase(0, entry.find_first_not_of(" \t"));
    entry.erase(entry.find_last_not_of(" \t") + 1);
    std::transform(entry.begin(), entry.end(), entry.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.front() == '.') entry.erase(0, 1);
    if (h == entry) return true;
    if (h.size() > entry.size() && h.compare(h.size() - entry.size(), entry.size(), entry) == 0 &&
        h[h.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

void AppendEscape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(s[i]) != AsciiLower(prefix[i])) return false;
  }
  return true;
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

std::string ProxyFor(const std::string& host, bool secure) {
  // Upper-case HTTP_PROXY is not consulted, as in libcurl, because CGI servers fill that name from
  // a request's Proxy header.
  std::string proxy = secure ? EnvValue({"https_proxy", "HTTPS_PROXY"}) : EnvValue({"http_proxy"});
  if (proxy.empty()) proxy = EnvValue({"all_proxy", "ALL_PROXY"});
  if (proxy.empty() || NoProxyFor(host)) return "";
  return proxy;
}

std::string CanonicalObject(const std::string& raw) {
  const size_t q = raw.find('?');
  std::string path = raw.substr(0, q);
  const std::string query = q == std::string::npos ? std::string() : raw.substr(q);
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  std::string out;
  out.reserve(path.size() + query.size());
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    // '%' is not in the set, so escapes already present are not escaped twice: "/a b%20c" becomes
    // "/a%20b%20c".
    if (c <= 0x20 || c >= 0x7F || std::string_view("\"<>\\^`{|}").find(ch) != std::string_view::npos) {
      AppendEscape(out, c);
    } else {
      out += ch;
    }
  }
  for (char ch : query) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) {
      AppendEscape(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string WithoutFragment(const std::string& s) { return s.substr(0, s.find('#')); }

bool SplitUrl(const std::string& url, Target& t) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return false;
  const std::string scheme = url.substr(0, sep);
  int port = 0;
  if (EqualsNoCase(scheme, "http")) {
    port = 80;
  } else if (EqualsNoCase(scheme, "https")) {
    port = 443;
  } else {
    return false;
  }
  const size_t start = sep + 3;
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const std::string rest = end == std::string::npos ? std::string() : WithoutFragment(url.substr(end));
  // The last '@' counts, so one inside a password is dropped with it.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);

  std::string host;
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    // A close of 1 means "[]", an address with nothing in it.
    if (close == std::string::npos || close < 2) return false;
    host = authority.substr(0, close + 1);
    for (char c : host.substr(1, close - 1)) {
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    }
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      portText = after.substr(1);
    }
  } else {
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return false;
  }
  // An empty port, as in "pc:", keeps the scheme's default.
  if (!portText.empty()) {
    // Five digits at most keep std::stoi from overflowing; 99999 still gets through here and fails
    // the range check.
    if (portText.size() > 5 ||
        !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    port = std::stoi(portText);
    if (port < 1 || port > 65535) return false;
  }
  t.server = host;
  t.port = port;
  t.object = CanonicalObject(rest);
  return true;
}

// The colon must come before any character a scheme can't hold, so "a/b:c" fails at the slash.
bool HasScheme(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (c == ':') return true;
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  return false;
}

std::string ResolveRelative(const std::string& object, const std::string& loc) {
  // The query goes first so that a slash inside it isn't taken for a folder: "/a/b.asp?x=/y" with
  // "next.asp" gives "/a/next.asp".
  const std::string path = object.substr(0, object.find('?'));
  if (loc[0] == '?') return path + loc;
  return path.substr(0, path.rfind('/') + 1) + loc;
}

}  // namespace wex
