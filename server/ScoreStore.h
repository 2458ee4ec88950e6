// Where the scores live. Two kinds: one SQLite file (the default) and a
// PostgreSQL database that several server processes can share. Everything
// an answer needs is read from the store; a process keeps at most pages
// it made, each used only while the store's change mark says it is true.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct NewScore {
  std::string aria;
  std::string name;
  int level = 0;
  int score = 0;
};

// Where a freshly stored score stands. Ranks count the scores strictly
// higher, plus one, so equal scores share a rank; totals include the new one.
struct Standing {
  std::int64_t rank = 0;
  std::int64_t total = 0;
  std::int64_t ariaRank = 0;
  std::int64_t ariaTotal = 0;
  // The best score under the same name and area before this one.
  std::optional<int> previousBest;
};

struct ScoreRow {
  std::int64_t rank = 0;  // 0 where a list does not rank
  std::string name;
  std::string aria;
  int score = 0;
  std::int64_t when = 0;  // seconds since 1970, UTC
};

struct AriaRow {
  std::int64_t rank = 0;
  std::string aria;
  std::string name;  // who holds the area's best score
  int score = 0;
  std::int64_t registrations = 0;
};

template <class Row>
struct Rows {
  std::vector<Row> rows;
  std::int64_t total = 0;  // rows in the whole list, not just this slice
};

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ScoreStore {
 public:
  virtual ~ScoreStore() = default;
  // Stores the score durably and tells where it stands. Throws StoreError.
  virtual Standing Register(const NewScore& score, std::int64_t now) = 0;
  // Best first; equal scores in the order they came.
  virtual Rows<ScoreRow> Best(std::int64_t offset, int limit) = 0;
  // Newest first.
  virtual Rows<ScoreRow> Latest(std::int64_t offset, int limit) = 0;
  // Areas by their best score; an equal best goes to the area that got it first.
  virtual Rows<AriaRow> Arias(std::int64_t offset, int limit) = 0;
  // Throws StoreError when the store cannot answer.
  virtual void Check() = 0;
  // A mark that differs once any process sharing the store has committed a
  // change to the lists, read before the lists it is to vouch for. "" when
  // it cannot be told now: then nothing read before may be trusted. This
  // process's own changes count at once; another's may take a moment to show
  // (SQLite looks for them at most every 10 ms; PostgreSQL hears them through
  // a notification).
  virtual std::string ChangeMark() = 0;
  // The same, where it can be had without waiting on the network or a
  // writer; "" otherwise (the default).
  virtual std::string QuickChangeMark() { return ""; }
};

// Opens (and on first use creates or brings up to date) the store named by
// url: "sqlite:PATH" or "postgresql://...". Throws StoreError.
std::unique_ptr<ScoreStore> OpenStore(const std::string& url, int connections);

std::unique_ptr<ScoreStore> OpenSqliteStore(const std::string& path, int readers);
std::unique_ptr<ScoreStore> OpenPostgresStore(const std::string& url, int connections);
