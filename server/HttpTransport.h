// The server's HTTP/1.1 connections, event-driven (Boost.Beast over Asio):
// one thread reads request heads and writes answers for every connection,
// each under its own deadlines, and a connection costs no thread until a
// whole request has arrived. Only then is the request handed to one of the
// workers, which run the routes (and so the store).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/HttpExchange.h"

struct TransportOptions {
  std::string host = "127.0.0.1";
  int port = 8080;
  int workers = 16;
  int maxConnections = 10000;
  int maxConnectionsPerAddress = 128;
  // Addresses whose connections are not counted per address (reverse
  // proxies carry many players on one address).
  std::vector<std::string> unlimitedAddresses;
  int keepAliveSeconds = 5;
  int keepAliveRequests = 100;
  int requestTimeLimit = 10;
  int downloadTimeLimit = 600;
  int ioTimeout = 5;
  int maxRequestBytes = 16384;
  // Added to every answer.
  std::vector<std::pair<std::string, std::string>> defaultHeaders;
};

struct TransportHandlers {
  // Runs on a worker.
  std::function<HttpAnswer(const HttpRequest&)> handle;
  // The answer to a request the transport refuses itself (400, 405, 414,
  // 431, 505); runs on the connection thread, so it must not block.
  std::function<HttpAnswer(int status)> refuse;
  // Once an answer is sent (or given up): the request (method and path may
  // be empty for refused ones), the status, the bytes of the body sent and
  // the time since the request began.
  std::function<void(const HttpRequest&, int status, std::uint64_t bytes, double ms)> log;
  // Runs on the connection thread first and must not block: an answer it
  // has at hand (from memory), or nullopt to hand the request to handle.
  std::function<std::optional<HttpAnswer>(const HttpRequest&)> quick;
};

class HttpTransport {
 public:
  HttpTransport(const TransportOptions& options, TransportHandlers handlers);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Binds the listening socket; returns the port (the chosen one for port
  // 0) or -1.
  int Bind();
  // Serves until Stop: then takes no new connection, closes the idle ones,
  // answers every request already in hand and returns.
  bool Run();
  // May be called from any thread.
  void Stop();

  // The connections' shared state; opaque outside HttpTransport.cpp.
  struct Impl;

 private:
  std::unique_ptr<Impl> m;
};

// Percent-decoding of a path ("+" stays) and of a query ("+" is a blank).
std::string DecodePath(const std::string& text);
std::multimap<std::string, std::string> DecodeQuery(const std::string& query);
