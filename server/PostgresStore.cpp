#include "server/ScoreStore.h"

std::unique_ptr<ScoreStore> OpenPostgresStore(const std::string&, int) {
  throw StoreError("PostgreSQL is not available in this build");
}
