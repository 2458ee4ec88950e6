// zorvex-scored's settings, all from the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;
  // "sqlite:PATH" or "postgresql://...". Empty: the SQLite file under the
  // user's data folder (DefaultDatabaseUrl).
  std::string db;
  // The folder served read-only under /download/; empty: nothing served.
  std::string downloads;

  // Registrations allowed per minute from one address, and how many may
  // come at once before the limit bites. 0 per minute: no limit.
  double rateLimitPerMinute = 6;
  int rateBurst = 10;
  // Addresses of reverse proxies whose X-Forwarded-For is believed.
  std::vector<std::string> trustedProxies;

  int pageSize = 50;
  int maxScore = 3000;
  int maxNameChars = 32;

  // Requests worked on at once (the workers that run the store); waiting
  // connections cost no worker.
  int threads = 16;
  // Open connections in all, and from one address (trusted proxies are
  // not counted per address).
  int maxConnections = 10000;
  int maxConnectionsPerAddress = 128;
  int keepAliveSeconds = 5;
  int keepAliveRequests = 100;
  // A request must arrive and be answered within this time; a download's
  // answer may take downloadTimeLimit.
  int requestTimeLimit = 10;
  int downloadTimeLimit = 600;
  // Socket reads and writes that make no progress for this long end the
  // connection.
  int ioTimeout = 5;
  // Request line, headers and body of one request together.
  int maxRequestBytes = 16384;
};

// The text of --help.
std::string UsageText();

// Parses argv. On a mistake returns nothing and sets error; --help sets
// wantHelp.
std::optional<ServerOptions> ParseOptions(const std::vector<std::string>& args, std::string& error, bool& wantHelp);

// sqlite: under $XDG_DATA_HOME/zorvexc (or ~/.local/share/zorvexc).
std::string DefaultDatabaseUrl();
