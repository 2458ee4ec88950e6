/*
 * Joins the routes, which make the answers, to the transport, which deals with connections. The
 * server options are copied into the transport's own, and the transport reaches the routes only
 * through the handlers given to it here. Bind, Run and Stop pass straight on to the transport.
 */
#include "server/ScoreServer.h"

#include "server/HttpTransport.h"
#include "server/ScoreRoutes.h"

// The order of the members matters: routes is built first and destroyed last, so it outlives the
// transport whose handlers call it.
struct ScoreServer::Impl {
  ScoreRoutes routes;
  HttpTransport transport;

  // Static, because it runs while the transport member is still being built.
  static TransportOptions Transport(const ServerOptions& o) {
    TransportOptions t;
    t.host = o.host;
    t.port = o.port;
    t.workers = o.threads;
    t.maxConnections = o.maxConnections;
    t.maxConnectionsPerAddress = o.maxConnectionsPerAddress;
    t.unlimitedAddresses = o.trustedProxies;
    t.keepAliveSeconds = o.keepAliveSeconds;
    t.keepAliveRequests = o.keepAliveRequests;
    t.requestTimeLimit = o.requestTimeLimit;
    t.downloadTimeLimit = o.downloadTimeLimit;
    t.ioTimeout = o.ioTimeout;
    t.maxRequestBytes = o.maxRequestBytes;
    t.defaultHeaders = {
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy",
         "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"Referrer-Policy", "no-referrer"},
    };
    return t;
  }

  // The handlers keep this, so an Impl must stay at its address; ScoreServer holds it by pointer.
  // If routes throws over the download folder, no transport is made.
  Impl(const ServerOptions& o, std::unique_ptr<ScoreStore> store)
      : routes(o, std::move(store)),
        transport(Transport(o), TransportHandlers{
                                    [this](const HttpRequest& req) { return routes.Handle(req); },
                                    [](int status) { return ScoreRoutes::Refusal(status); },
                                    [this](const HttpRequest& req, int status, std::uint64_t bytes, double ms) {
                                      routes.Log(req, status, bytes, ms);
                                    },
                                    [this](const HttpRequest& req) { return routes.QuickAnswer(req); },
                                }) {}
};

ScoreServer::ScoreServer(const ServerOptions& options, std::unique_ptr<ScoreStore> store)
    : m(std::make_unique<Impl>(options, std::move(store))) {}

// Defined here because unique_ptr needs the whole of Impl to delete it, and the header only
// declares it.
ScoreServer::~ScoreServer() = default;

int ScoreServer::Bind() { return m->transport.Bind(); }

bool ScoreServer::Run() { return m->transport.Run(); }

void ScoreServer::Stop() { m->transport.Stop(); }
