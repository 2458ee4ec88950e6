/*
 * Chooses the kind of store by how the URL begins; SQLite gets the bare path, PostgreSQL the URL
 * unchanged.
 */
#include "server/ScoreStore.h"

#include "server/StoreCommon.h"

std::unique_ptr<ScoreStore> OpenStore(const std::string& url, int connections) {
  if (url.rfind("sqlite:", 0) == 0) return OpenSqliteStore(url.substr(7), connections);
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
    return OpenPostgresStore(url, connections);
  throw StoreError("unknown database URL (use sqlite:PATH or postgresql://...)");
}
