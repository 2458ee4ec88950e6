// Where a fetch goes: an http or https URL split into server, port and the
// object that goes on the request line, redirect locations resolved against
// it, and the proxy the environment names for a server.
#pragma once

#include <string>

namespace wex {

struct Target {
  std::string server;  // host as written in the URL ([...] for IPv6)
  int port = 0;
  std::string object;  // path and query as they go on the request line
};

// ASCII letter case only: header names and schemes are never anything else.
bool StartsWithNoCase(const std::string& s, const std::string& prefix);
bool EqualsNoCase(const std::string& a, const std::string& b);

// Splits an absolute http or https URL into server, port (the scheme's
// default when none is named) and object. User names and passwords written
// into a URL are dropped: the fetch never sends them. False when the URL is
// not an http or https URL with a server name.
bool SplitUrl(const std::string& url, Target& t);

// The path made safe the way browsers do it (blanks, controls, 8-bit bytes
// and a few unsafe marks become escapes); the query goes out as written,
// except for blanks and controls, which would otherwise break the request
// line.
std::string CanonicalObject(const std::string& raw);

std::string WithoutFragment(const std::string& s);

// Whether a location starts with a scheme ("http:", "ftp:" ...).
bool HasScheme(const std::string& s);

// A location like "next.asp" or "?page=2" is relative to the current
// object's folder.
std::string ResolveRelative(const std::string& object, const std::string& loc);

// The proxy the environment names for a request, read the way libcurl reads
// it (http_proxy for plain http; https_proxy or HTTPS_PROXY for https; then
// all_proxy or ALL_PROXY), or "" when no_proxy or NO_PROXY names the host.
// The fetch decides itself so that it knows when a plain request must name
// the whole address, as a proxy needs it.
std::string ProxyFor(const std::string& host, bool secure);

}  // namespace wex
