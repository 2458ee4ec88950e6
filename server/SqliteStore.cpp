#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <type_traits>
#include <string>
#include <utility>

#include "server/ScoreStore.h"
#include "server/StoreCommon.h"

namespace {

// The schema, one step per version. A database is brought up to the last
// step on start; steps never change once released.
const std::vector<std::pair<int, std::vector<const char*>>> kMigrations = {
    {1,
     {
         "CREATE TABLE scores ("
         " id INTEGER PRIMARY KEY,"
         " created INTEGER NOT NULL,"
         " aria TEXT NOT NULL,"
         " name TEXT NOT NULL,"
         " level INTEGER NOT NULL,"
         " score INTEGER NOT NULL)",
         "CREATE INDEX scores_best ON scores(score DESC, id)",
         "CREATE INDEX scores_player ON scores(name, aria, score)",
         // How many scores there are of each value, overall and per area:
         // ranks are sums over these few rows instead of counts over all.
         "CREATE TABLE score_tally (score INTEGER PRIMARY KEY, n INTEGER NOT NULL)",
         "CREATE TABLE aria_tally (aria TEXT NOT NULL, score INTEGER NOT NULL, n INTEGER NOT NULL,"
         " PRIMARY KEY (aria, score))",
         "CREATE TABLE aria_best (aria TEXT PRIMARY KEY, score_id INTEGER NOT NULL, score INTEGER NOT NULL,"
         " name TEXT NOT NULL, registrations INTEGER NOT NULL)",
         "CREATE INDEX aria_best_rank ON aria_best(score DESC, score_id)",
     }},
    // The row the health check writes, as a registration would.
    {2, {"CREATE TABLE store_probe (id INTEGER PRIMARY KEY, checked INTEGER NOT NULL)"}},
    // An area's tally kept in the order of its key, counts included: the
    // sum each registration makes over its area's rows then reads them in
    // one walk, where the first form looked up every row's count in the
    // table again (a few hundred lookups per registration).
    {3,
     {
         "CREATE TABLE aria_tally_by_key (aria TEXT NOT NULL, score INTEGER NOT NULL, n INTEGER NOT NULL,"
         " PRIMARY KEY (aria, score)) WITHOUT ROWID",
         "INSERT INTO aria_tally_by_key(aria, score, n) SELECT aria, score, n FROM aria_tally",
         "DROP TABLE aria_tally",
         "ALTER TABLE aria_tally_by_key RENAME TO aria_tally",
     }},
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK)
      throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(m_stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return m_stmt; }

 private:
  sqlite3_stmt* m_stmt = nullptr;
};

class Connection {
 public:
  explicit Connection(const std::string& path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
      std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
      sqlite3_close(m_db);
      throw StoreError("sqlite: cannot open " + path + ": " + message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 5000);
    // Committed scores are in the write-ahead log before the answer goes
    // out, so a crash of the server loses none; only a power cut could
    // lose the last moments, which NORMAL accepts for speed.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
  }
  ~Connection() {
    m_statements.clear();
    sqlite3_close(m_db);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : sqlite3_errmsg(m_db);
      sqlite3_free(message);
      throw StoreError("sqlite: " + text);
    }
  }

  // A prepared statement, kept for the connection's life; reset and unbound.
  sqlite3_stmt* Prepare(const char* sql) {
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) it = m_statements.emplace(sql, std::make_unique<Statement>(m_db, sql)).first;
    sqlite3_stmt* stmt = it->second->get();
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return stmt;
  }

  // Runs a statement to its end and returns the first row's integer
  // columns (0 for NULL).
  std::vector<std::int64_t> Row(sqlite3_stmt* stmt, int columns) {
    std::vector<std::int64_t> values(columns, 0);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      for (int i = 0; i < columns; ++i) values[i] = sqlite3_column_int64(stmt, i);
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      }
    }
    if (rc != SQLITE_DONE) Fail();
    return values;
  }

  [[noreturn]] void Fail() { throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(m_db)); }

  sqlite3* db() const { return m_db; }

 private:
  sqlite3* m_db = nullptr;
  std::map<const char*, std::unique_ptr<Statement>> m_statements;
};

void BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? std::string(text, sqlite3_column_bytes(stmt, column)) : std::string();
}

// Rolls back unless committed, so a failed step leaves nothing half done.
class Transaction {
 public:
  Transaction(Connection& c, const char* begin) : m_c(c) { m_c.Exec(begin); }
  ~Transaction() {
    if (!m_done) sqlite3_exec(m_c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    m_c.Exec("COMMIT");
    m_done = true;
  }

 private:
  Connection& m_c;
  bool m_done = false;
};

void Migrate(Connection& c) {
  Transaction tx(c, "BEGIN IMMEDIATE");
  c.Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied INTEGER NOT NULL)");
  const std::int64_t current = c.Row(c.Prepare("SELECT MAX(version) FROM schema_migrations"), 1)[0];
  const int latest = kMigrations.back().first;
  if (current > latest)
    throw StoreError("the database was made by a newer zorvex-scored (schema " + std::to_string(current) + ")");
  for (const auto& [version, steps] : kMigrations) {
    if (version <= current) continue;
    for (const char* sql : steps) c.Exec(sql);
    sqlite3_stmt* mark =
        c.Prepare("INSERT INTO schema_migrations(version, applied) VALUES(?1, CAST(strftime('%s','now') AS INTEGER))");
    sqlite3_bind_int(mark, 1, version);
    c.Row(mark, 0);
  }
  tx.Commit();
}

class SqliteStore : public ScoreStore {
 public:
  SqliteStore(const std::string& path, int readers) {
    const std::filesystem::path file(path);
    if (file.has_parent_path()) {
      std::error_code ec;
      std::filesystem::create_directories(file.parent_path(), ec);
    }
    m_writer = std::make_unique<Connection>(path);
    Migrate(*m_writer);
    for (int i = 0; i < std::max(1, readers); ++i) m_readers.push_back(std::make_unique<Connection>(path));
    for (auto& r : m_readers) m_free.push_back(r.get());
    m_watcher = std::make_unique<Connection>(path);
    // It is asked on the connection thread: busy (a recovery, a checkpoint
    // that must wait) is an unknown mark, never a wait.
    sqlite3_busy_timeout(m_watcher->db(), 0);
  }

  // Registrations that arrive together share one transaction (GroupCommit).
  Standing Register(const NewScore& s, std::int64_t now) override {
    Pending mine{&s, now, {}, nullptr};
    m_group.Submit(&mine, [this](const std::vector<Pending*>& batch) { WriteBatch(batch); });
    if (mine.error) std::rethrow_exception(mine.error);
    return mine.standing;
  }

 private:
  using Pending = PendingScore;

  void WriteBatch(const std::vector<Pending*>& batch) {
    Connection& c = *m_writer;
    try {
      Transaction tx(c, "BEGIN IMMEDIATE");
      for (Pending* p : batch) {
        // One registration that fails is undone alone; the others stand.
        c.Exec("SAVEPOINT one");
        try {
          p->standing = RegisterOne(c, *p->score, p->now);
          c.Exec("RELEASE one");
        } catch (const std::exception&) {
          p->error = std::current_exception();
          sqlite3_exec(c.db(), "ROLLBACK TO one; RELEASE one", nullptr, nullptr, nullptr);
        }
      }
      tx.Commit();
      ++m_changes;
    } catch (const std::exception&) {
      ++m_changes;
      for (Pending* p : batch) p->error = std::current_exception();
    }
  }

  static Standing RegisterOne(Connection& c, const NewScore& s, std::int64_t now) {
    Standing st;

    sqlite3_stmt* best = c.Prepare("SELECT MAX(score), COUNT(*) FROM scores WHERE name = ?1 AND aria = ?2");
    BindText(best, 1, s.name);
    BindText(best, 2, s.aria);
    const auto previous = c.Row(best, 2);
    if (previous[1] > 0) st.previousBest = static_cast<int>(previous[0]);

    sqlite3_stmt* insert =
        c.Prepare("INSERT INTO scores(created, aria, name, level, score) VALUES(?1, ?2, ?3, ?4, ?5)");
    sqlite3_bind_int64(insert, 1, now);
    BindText(insert, 2, s.aria);
    BindText(insert, 3, s.name);
    sqlite3_bind_int(insert, 4, s.level);
    sqlite3_bind_int(insert, 5, s.score);
    c.Row(insert, 0);
    const std::int64_t id = sqlite3_last_insert_rowid(c.db());

    sqlite3_stmt* tally = c.Prepare(
        "INSERT INTO score_tally(score, n) VALUES(?1, 1) ON CONFLICT(score) DO UPDATE SET n = score_tally.n + 1");
    sqlite3_bind_int(tally, 1, s.score);
    c.Row(tally, 0);

    sqlite3_stmt* ariaTally = c.Prepare(
        "INSERT INTO aria_tally(aria, score, n) VALUES(?1, ?2, 1)"
        " ON CONFLICT(aria, score) DO UPDATE SET n = aria_tally.n + 1");
    BindText(ariaTally, 1, s.aria);
    sqlite3_bind_int(ariaTally, 2, s.score);
    c.Row(ariaTally, 0);

    sqlite3_stmt* ariaBest = c.Prepare(
        "INSERT INTO aria_best(aria, score_id, score, name, registrations) VALUES(?1, ?2, ?3, ?4, 1)"
        " ON CONFLICT(aria) DO UPDATE SET"
        " registrations = aria_best.registrations + 1,"
        " score_id = CASE WHEN excluded.score > aria_best.score THEN excluded.score_id ELSE aria_best.score_id END,"
        " name = CASE WHEN excluded.score > aria_best.score THEN excluded.name ELSE aria_best.name END,"
        " score = MAX(aria_best.score, excluded.score)");
    BindText(ariaBest, 1, s.aria);
    sqlite3_bind_int64(ariaBest, 2, id);
    sqlite3_bind_int(ariaBest, 3, s.score);
    BindText(ariaBest, 4, s.name);
    c.Row(ariaBest, 0);

    sqlite3_stmt* overall =
        c.Prepare("SELECT COALESCE(SUM(CASE WHEN score > ?1 THEN n END), 0), COALESCE(SUM(n), 0) FROM score_tally");
    sqlite3_bind_int(overall, 1, s.score);
    const auto o = c.Row(overall, 2);
    sqlite3_stmt* inAria = c.Prepare(
        "SELECT COALESCE(SUM(CASE WHEN score > ?2 THEN n END), 0), COALESCE(SUM(n), 0) FROM aria_tally"
        " WHERE aria = ?1");
    BindText(inAria, 1, s.aria);
    sqlite3_bind_int(inAria, 2, s.score);
    const auto a = c.Row(inAria, 2);

    st.rank = o[0] + 1;
    st.total = o[1];
    st.ariaRank = a[0] + 1;
    st.ariaTotal = a[1];
    return st;
  }

 public:
  // The slice starts at the score value the tallies place at offset, so
  // a deep page skips only within one score value, never over the rows of
  // every page before it.
  Rows<ScoreRow> Best(std::int64_t offset, int limit) override {
    return WithReader([&](Connection& c) {
      Transaction tx(c, "BEGIN");
      Rows<ScoreRow> out;
      out.total = c.Row(c.Prepare("SELECT COALESCE(SUM(n), 0) FROM score_tally"), 1)[0];
      if (offset >= out.total) {
        tx.Commit();
        return out;
      }
      sqlite3_stmt* tally = c.Prepare("SELECT score, n FROM score_tally ORDER BY score DESC");
      std::int64_t higher = 0, start = 0;
      int rc;
      while ((rc = sqlite3_step(tally)) == SQLITE_ROW) {
        const std::int64_t n = sqlite3_column_int64(tally, 1);
        if (higher + n > offset) {
          start = sqlite3_column_int64(tally, 0);
          break;
        }
        higher += n;
      }
      if (rc != SQLITE_ROW) c.Fail();
      sqlite3_reset(tally);
      sqlite3_stmt* slice = c.Prepare(
          "SELECT name, aria, score, created FROM scores WHERE score <= ?3 ORDER BY score DESC, id"
          " LIMIT ?1 OFFSET ?2");
      sqlite3_bind_int64(slice, 3, start);
      out.rows = ScoreRows(c, slice, offset - higher, limit).rows;
      RankRows(out.rows, offset, higher);
      tx.Commit();
      return out;
    });
  }

  Rows<ScoreRow> Latest(std::int64_t offset, int limit) override {
    return WithReader([&](Connection& c) {
      Transaction tx(c, "BEGIN");
      const std::int64_t total = c.Row(c.Prepare("SELECT COALESCE(SUM(n), 0) FROM score_tally"), 1)[0];
      Rows<ScoreRow> out;
      if (offset < total)
        out =
            ScoreRows(c, c.Prepare("SELECT name, aria, score, created FROM scores ORDER BY id DESC LIMIT ?1 OFFSET ?2"),
                      offset, limit);
      out.total = total;
      tx.Commit();
      return out;
    });
  }

  Rows<AriaRow> Arias(std::int64_t offset, int limit) override {
    return WithReader([&](Connection& c) {
      Transaction tx(c, "BEGIN");
      const std::int64_t total = c.Row(c.Prepare("SELECT COUNT(*) FROM aria_best"), 1)[0];
      if (offset >= total) {
        tx.Commit();
        return Rows<AriaRow>{{}, total};
      }
      Rows<AriaRow> out = Slice<AriaRow>(c,
                                         c.Prepare("SELECT aria, name, score, registrations FROM aria_best"
                                                   " ORDER BY score DESC, score_id LIMIT ?1 OFFSET ?2"),
                                         offset, limit, [](sqlite3_stmt* stmt, AriaRow& row) {
                                           row.aria = ColumnText(stmt, 0);
                                           row.name = ColumnText(stmt, 1);
                                           row.score = sqlite3_column_int(stmt, 2);
                                           row.registrations = sqlite3_column_int64(stmt, 3);
                                         });
      if (!out.rows.empty()) {
        sqlite3_stmt* higher = c.Prepare("SELECT COUNT(*) FROM aria_best WHERE score > ?1");
        sqlite3_bind_int(higher, 1, out.rows.front().score);
        RankRows(out.rows, offset, c.Row(higher, 1)[0]);
      }
      out.total = total;
      tx.Commit();
      return out;
    });
  }

  // Writes the probe row on the writer, between batches of registrations:
  // if this cannot be stored now, neither can a registration.
  void Check() override {
    m_group.Alone([this] {
      Transaction tx(*m_writer, "BEGIN IMMEDIATE");
      m_writer->Exec(
          "INSERT INTO store_probe(id, checked) VALUES(1, CAST(strftime('%s','now') AS INTEGER))"
          " ON CONFLICT(id) DO UPDATE SET checked = excluded.checked");
      tx.Commit();
    });
  }

  // This process's own registrations count at once, before they are
  // answered. A change from outside (one process serves a file, so that is
  // a change made by hand) shows in SQLite's count of commits by other
  // connections, read from a connection kept for it at most every
  // kOutsideLook, since each reading takes the file's locks (system calls
  // that would otherwise come with every page). It reads the write-ahead
  // log's index only and never waits for a writer.
  std::string ChangeMark() override { return Mark(false); }
  std::string QuickChangeMark() override { return Mark(true); }

 private:
  template <class F>
  auto WithReader(F&& f) -> std::invoke_result_t<F, Connection&> {
    Connection* c = nullptr;
    {
      std::unique_lock<std::mutex> lock(m_poolMutex);
      m_poolReady.wait(lock, [&] { return !m_free.empty(); });
      c = m_free.back();
      m_free.pop_back();
    }
    struct Return {
      SqliteStore* self;
      Connection* c;
      ~Return() {
        {
          std::lock_guard<std::mutex> lock(self->m_poolMutex);
          self->m_free.push_back(c);
        }
        self->m_poolReady.notify_one();
      }
    } giveBack{this, c};
    return f(*c);
  }

  // The rows of a statement taking the limit as ?1 and the offset as ?2.
  template <class Row, class Fill>
  static Rows<Row> Slice(Connection& c, sqlite3_stmt* stmt, std::int64_t offset, int limit, Fill fill) {
    Rows<Row> out;
    sqlite3_bind_int(stmt, 1, limit);
    sqlite3_bind_int64(stmt, 2, offset);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      Row row;
      fill(stmt, row);
      out.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) c.Fail();
    return out;
  }

  static Rows<ScoreRow> ScoreRows(Connection& c, sqlite3_stmt* stmt, std::int64_t offset, int limit) {
    return Slice<ScoreRow>(c, stmt, offset, limit, [](sqlite3_stmt* stmt, ScoreRow& row) {
      row.name = ColumnText(stmt, 0);
      row.aria = ColumnText(stmt, 1);
      row.score = sqlite3_column_int(stmt, 2);
      row.when = sqlite3_column_int64(stmt, 3);
    });
  }

  GroupCommit<Pending> m_group;
  std::unique_ptr<Connection> m_writer;
  std::vector<std::unique_ptr<Connection>> m_readers;
  std::mutex m_poolMutex;
  std::condition_variable m_poolReady;
  std::vector<Connection*> m_free;
  std::string Mark(bool quick) {
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    if (now - m_lastLook.load() >= std::chrono::steady_clock::duration(kOutsideLook).count()) {
      std::unique_lock<std::mutex> lock(m_watcherMutex, std::defer_lock);
      if (!quick) {
        lock.lock();
      } else if (!lock.try_lock()) {
        return "";
      }
      try {
        m_outside = m_watcher->Row(m_watcher->Prepare("PRAGMA data_version"), 1)[0];
      } catch (const StoreError&) {
        return "";  // looked at again next time
      }
      m_lastLook = now;
    }
    return std::to_string(m_changes.load()) + "." + std::to_string(m_outside.load());
  }

  static constexpr std::chrono::milliseconds kOutsideLook{10};
  std::atomic<std::uint64_t> m_changes{0};
  std::atomic<std::int64_t> m_outside{0};
  std::atomic<std::int64_t> m_lastLook{std::numeric_limits<std::int64_t>::min() / 2};
  std::mutex m_watcherMutex;
  std::unique_ptr<Connection> m_watcher;
};

}  // namespace

std::unique_ptr<ScoreStore> OpenSqliteStore(const std::string& path, int readers) {
  if (path.empty()) throw StoreError("sqlite: no file name given");
  return std::make_unique<SqliteStore>(path, readers);
}
