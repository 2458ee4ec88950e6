#include <pqxx/pqxx>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <thread>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "server/ScoreStore.h"
#include "server/StoreCommon.h"

namespace {

// The schema, one step per version, as for SQLite (the same tables; types
// as PostgreSQL spells them). Steps never change once released.
const std::vector<std::pair<int, std::vector<const char*>>> kMigrations = {
    {1,
     {
         "CREATE TABLE scores ("
         " id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
         " created BIGINT NOT NULL,"
         " aria TEXT NOT NULL,"
         " name TEXT NOT NULL,"
         " level INTEGER NOT NULL,"
         " score INTEGER NOT NULL)",
         "CREATE INDEX scores_best ON scores(score DESC, id)",
         "CREATE INDEX scores_player ON scores(name, aria, score)",
         "CREATE TABLE score_tally (score INTEGER PRIMARY KEY, n BIGINT NOT NULL)",
         "CREATE TABLE aria_tally (aria TEXT NOT NULL, score INTEGER NOT NULL, n BIGINT NOT NULL,"
         " PRIMARY KEY (aria, score))",
         "CREATE TABLE aria_best (aria TEXT PRIMARY KEY, score_id BIGINT NOT NULL, score INTEGER NOT NULL,"
         " name TEXT NOT NULL, registrations BIGINT NOT NULL)",
         "CREATE INDEX aria_best_rank ON aria_best(score DESC, score_id)",
     }},
    // The row the health check writes, as a registration would.
    {2, {"CREATE TABLE store_probe (id INTEGER PRIMARY KEY, checked BIGINT NOT NULL)"}},
    // Every change to the scores, a registration's or one made by hand,
    // tells each listening server at its commit, so that none keeps a page
    // that no longer holds.
    {3,
     {
         "CREATE FUNCTION zorvex_scores_changed() RETURNS trigger LANGUAGE plpgsql AS"
         " $$ BEGIN PERFORM pg_notify('zorvex_scores_changed', ''); RETURN NULL; END $$",
         "CREATE TRIGGER scores_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON scores"
         " FOR EACH STATEMENT EXECUTE FUNCTION zorvex_scores_changed()",
     }},
};

// Any number; only our processes take this lock, while they migrate.
// Registrations take the next number (register_lock below).
constexpr long long kMigrationLock = 0x5A6F7276;

// The statements every connection prepares.
const std::vector<std::pair<const char*, const char*>> kStatements = {
    {"previous", "SELECT MAX(score), COUNT(*) FROM scores WHERE name = $1 AND aria = $2"},
    {"insert", "INSERT INTO scores(created, aria, name, level, score) VALUES($1, $2, $3, $4, $5) RETURNING id"},
    {"tally", "INSERT INTO score_tally(score, n) VALUES($1, 1) ON CONFLICT(score) DO UPDATE SET n = score_tally.n + 1"},
    {"aria_tally",
     "INSERT INTO aria_tally(aria, score, n) VALUES($1, $2, 1)"
     " ON CONFLICT(aria, score) DO UPDATE SET n = aria_tally.n + 1"},
    {"aria_best",
     "INSERT INTO aria_best(aria, score_id, score, name, registrations) VALUES($1, $2, $3, $4, 1)"
     " ON CONFLICT(aria) DO UPDATE SET"
     " registrations = aria_best.registrations + 1,"
     " score_id = CASE WHEN excluded.score > aria_best.score THEN excluded.score_id ELSE aria_best.score_id END,"
     " name = CASE WHEN excluded.score > aria_best.score THEN excluded.name ELSE aria_best.name END,"
     " score = GREATEST(aria_best.score, excluded.score)"},
    {"rank", "SELECT COALESCE(SUM(CASE WHEN score > $1 THEN n END), 0), COALESCE(SUM(n), 0) FROM score_tally"},
    {"aria_rank",
     "SELECT COALESCE(SUM(CASE WHEN score > $2 THEN n END), 0), COALESCE(SUM(n), 0) FROM aria_tally"
     " WHERE aria = $1"},
    {"register_lock", "SELECT pg_advisory_xact_lock(1517253239)"},
    {"probe",
     "INSERT INTO store_probe(id, checked) VALUES(1, EXTRACT(EPOCH FROM now())::BIGINT)"
     " ON CONFLICT(id) DO UPDATE SET checked = excluded.checked"},
    {"tallies", "SELECT score, n FROM score_tally ORDER BY score DESC"},
    {"group_start", "SELECT id FROM scores WHERE score = $1 ORDER BY id LIMIT 1 OFFSET $2"},
    {"best_in_group",
     "SELECT name, aria, score, created FROM scores WHERE score = $1 AND id >= $2 ORDER BY id LIMIT $3"},
    {"best_below", "SELECT name, aria, score, created FROM scores WHERE score < $1 ORDER BY score DESC, id LIMIT $2"},
    {"latest", "SELECT name, aria, score, created FROM scores ORDER BY id DESC LIMIT $1 OFFSET $2"},
    {"higher", "SELECT COALESCE(SUM(n), 0) FROM score_tally WHERE score > $1"},
    {"count", "SELECT COALESCE(SUM(n), 0) FROM score_tally"},
    {"arias",
     "SELECT aria, name, score, registrations FROM aria_best ORDER BY score DESC, score_id LIMIT $1 OFFSET $2"},
    {"arias_higher", "SELECT COUNT(*) FROM aria_best WHERE score > $1"},
    {"arias_count", "SELECT COUNT(*) FROM aria_best"},
};

using Snapshot = pqxx::transaction<pqxx::repeatable_read, pqxx::read_only>;

void Migrate(pqxx::connection& c) {
  pqxx::work w(c);
  // Several servers may start together on one database: one migrates, the
  // others wait here and then find nothing left to do.
  w.exec("SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")");
  w.exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied BIGINT NOT NULL)");
  const pqxx::result r = w.exec("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  const int current = r[0][0].as<int>();
  if (current > kMigrations.back().first)
    throw StoreError("the database was made by a newer zorvex-scored (schema " + std::to_string(current) + ")");
  for (const auto& [version, steps] : kMigrations) {
    if (version <= current) continue;
    for (const char* sql : steps) w.exec(sql);
    w.exec_params("INSERT INTO schema_migrations(version, applied) VALUES($1, EXTRACT(EPOCH FROM now())::BIGINT)",
                  version);
  }
  w.commit();
}

class PostgresStore : public ScoreStore {
 public:
  PostgresStore(const std::string& url, int connections) : m_url(url), m_max(std::max(1, connections)) {
    try {
      auto first = Connect();
      Migrate(*first);
      m_idle.push_back(std::move(first));
      m_open = 1;
    } catch (const pqxx::failure& e) {
      throw StoreError(std::string("postgresql: ") + e.what());
    }
    m_listener = std::thread([this] { Listen(); });
  }

  // Registrations take one lock for the whole database, held to their
  // commit, so that every process registers one after the other and each
  // answer counts exactly the scores stored before it: the ranks fit one
  // serial order. Those that arrive together in this process share one
  // transaction (a group commit, as for SQLite), which keeps the lock's
  // cost to one wait and one commit for the group.
  Standing Register(const NewScore& s, std::int64_t now) override {
    Pending mine{&s, now, {}, nullptr};
    m_group.Submit(&mine, [this](const std::vector<Pending*>& batch) { WriteBatch(batch); });
    if (mine.error) std::rethrow_exception(mine.error);
    return mine.standing;
  }

  // As for SQLite: the slice starts at the score value the tallies place
  // at offset, so no page skips over the rows of the pages before it.
  Rows<ScoreRow> Best(std::int64_t offset, int limit) override {
    return WithConnection([&](pqxx::connection& c) {
      Snapshot t(c);
      Rows<ScoreRow> out;
      out.total = t.exec_prepared1("count")[0].as<long long>();
      if (offset < out.total) {
        std::int64_t higher = 0;
        long long start = 0;
        for (const pqxx::row& r : t.exec_prepared("tallies")) {
          const long long n = r[1].as<long long>();
          if (higher + n > offset) {
            start = r[0].as<long long>();
            break;
          }
          higher += n;
        }
        // Within the score value the skip reads the index alone (score, id);
        // the rows shown are then read from that id on, and below it.
        const long long first = t.exec_prepared1("group_start", start, offset - higher)[0].as<long long>();
        out.rows = ScoreRows(t.exec_prepared("best_in_group", start, first, limit)).rows;
        if (static_cast<int>(out.rows.size()) < limit) {
          auto below = ScoreRows(t.exec_prepared("best_below", start, limit - static_cast<int>(out.rows.size()))).rows;
          out.rows.insert(out.rows.end(), below.begin(), below.end());
        }
        RankRows(out.rows, offset, higher);
      }
      t.commit();
      return out;
    });
  }

  Rows<ScoreRow> Latest(std::int64_t offset, int limit) override {
    return WithConnection([&](pqxx::connection& c) {
      Snapshot t(c);
      const long long total = t.exec_prepared1("count")[0].as<long long>();
      Rows<ScoreRow> out;
      if (offset < total) out = ScoreRows(t.exec_prepared("latest", limit, offset));
      out.total = total;
      t.commit();
      return out;
    });
  }

  Rows<AriaRow> Arias(std::int64_t offset, int limit) override {
    return WithConnection([&](pqxx::connection& c) {
      Snapshot t(c);
      Rows<AriaRow> out;
      out.total = t.exec_prepared1("arias_count")[0].as<long long>();
      if (offset >= out.total) {
        t.commit();
        return out;
      }
      for (const pqxx::row& r : t.exec_prepared("arias", limit, offset)) {
        AriaRow row;
        row.aria = r[0].as<std::string>();
        row.name = r[1].as<std::string>();
        row.score = r[2].as<int>();
        row.registrations = r[3].as<long long>();
        out.rows.push_back(std::move(row));
      }
      if (!out.rows.empty())
        RankRows(out.rows, offset, t.exec_prepared1("arias_higher", out.rows.front().score)[0].as<long long>());
      t.commit();
      return out;
    });
  }

  // A write, as a registration makes one (a full disk or a read-only
  // database fails it), without waiting for the registrations' lock.
  void Check() override {
    WithConnection([](pqxx::connection& c) {
      pqxx::work w(c);
      w.exec_prepared("probe");
      w.commit();
      return 0;
    });
  }

  ~PostgresStore() override {
    {
      std::lock_guard<std::mutex> lock(m_listenMutex);
      m_stopListening = true;
    }
    m_listenWait.notify_all();
    if (m_listener.joinable()) m_listener.join();
  }

  // A count of the changes this process has heard of: its own
  // registrations, counted before they are answered, and every other
  // process's, told by the database when they commit (a notification on
  // kChangesChannel from the trigger on the scores, heard by a connection
  // of its own; changes made by hand are heard too). Unknown while that
  // connection is not listening, since changes would go unheard. Another
  // process's registration counts once its notification has arrived, a
  // moment after that process answered it.
  std::string ChangeMark() override { return QuickChangeMark(); }
  std::string QuickChangeMark() override {
    return m_listening.load() ? std::to_string(m_changes.load()) : std::string();
  }

 private:
  using Pending = PendingScore;

  void WriteBatch(const std::vector<Pending*>& batch) {
    try {
      WithConnection([&](pqxx::connection& c) {
        for (Pending* p : batch) p->error = nullptr;
        pqxx::work w(c);
        w.exec_prepared("register_lock");
        for (Pending* p : batch) {
          // One registration that fails is undone alone; the others stand.
          try {
            pqxx::subtransaction one(w);
            p->standing = RegisterOne(one, *p->score, p->now);
            one.commit();
          } catch (const pqxx::broken_connection&) {
            throw;
          } catch (const pqxx::transaction_rollback&) {
            throw;
          } catch (const pqxx::failure& e) {
            p->error = std::make_exception_ptr(StoreError(std::string("postgresql: ") + e.what()));
          }
        }
        w.commit();
        ++m_changes;
        return 0;
      });
    } catch (const std::exception&) {
      // A commit that failed may still have happened.
      ++m_changes;
      for (Pending* p : batch) p->error = std::current_exception();
    }
  }

  class ChangeHeard : public pqxx::notification_receiver {
   public:
    ChangeHeard(pqxx::connection& c, std::atomic<std::uint64_t>& changes)
        : pqxx::notification_receiver(c, kChangesChannel), m_changes(changes) {}
    void operator()(const std::string&, int) override { ++m_changes; }

   private:
    std::atomic<std::uint64_t>& m_changes;
  };

  // Listens for other processes' changes until the store is closed; a lost
  // connection is opened again after a second, and whatever it missed
  // counts as a change.
  void Listen() {
    std::unique_lock<std::mutex> lock(m_listenMutex);
    while (!m_stopListening) {
      lock.unlock();
      try {
        pqxx::connection c(m_url);
        ChangeHeard heard(c, m_changes);
        ++m_changes;
        m_listening = true;
        while (!m_stopListening.load()) c.await_notification(0, 200000);
      } catch (const std::exception&) {
      }
      m_listening = false;
      ++m_changes;
      lock.lock();
      m_listenWait.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopListening.load(); });
    }
  }

  template <class Tx>
  static Standing RegisterOne(Tx& w, const NewScore& s, std::int64_t now) {
    Standing st;
    const pqxx::row previous = w.exec_prepared1("previous", s.name, s.aria);
    if (previous[1].template as<long long>() > 0) st.previousBest = previous[0].template as<int>();
    const long long id = w.exec_prepared1("insert", now, s.aria, s.name, s.level, s.score)[0].template as<long long>();
    w.exec_prepared("tally", s.score);
    w.exec_prepared("aria_tally", s.aria, s.score);
    w.exec_prepared("aria_best", s.aria, id, s.score, s.name);
    const pqxx::row o = w.exec_prepared1("rank", s.score);
    const pqxx::row a = w.exec_prepared1("aria_rank", s.aria, s.score);
    st.rank = o[0].template as<long long>() + 1;
    st.total = o[1].template as<long long>();
    st.ariaRank = a[0].template as<long long>() + 1;
    st.ariaTotal = a[1].template as<long long>();
    return st;
  }

  std::unique_ptr<pqxx::connection> Connect() {
    auto c = std::make_unique<pqxx::connection>(m_url);
    for (const auto& [name, sql] : kStatements) c->prepare(name, sql);
    return c;
  }

  static Rows<ScoreRow> ScoreRows(const pqxx::result& result) {
    Rows<ScoreRow> out;
    for (const pqxx::row& r : result) {
      ScoreRow row;
      row.name = r[0].as<std::string>();
      row.aria = r[1].as<std::string>();
      row.score = r[2].as<int>();
      row.when = r[3].as<long long>();
      out.rows.push_back(std::move(row));
    }
    return out;
  }

  // Runs f on a pooled connection. A lost connection is replaced and a
  // transaction the database rolled back (deadlock, serialization) is tried
  // again, a few times, before the caller hears of it.
  template <class F>
  auto WithConnection(F&& f) -> std::invoke_result_t<F, pqxx::connection&> {
    for (int attempt = 1;; ++attempt) {
      std::unique_ptr<pqxx::connection> c = Take();
      try {
        auto result = f(*c);
        Give(std::move(c));
        return result;
      } catch (const pqxx::broken_connection& e) {
        Give(nullptr);
        if (attempt >= 3) throw StoreError(std::string("postgresql: ") + e.what());
      } catch (const pqxx::transaction_rollback& e) {
        Give(std::move(c));
        if (attempt >= 3) throw StoreError(std::string("postgresql: ") + e.what());
      } catch (const pqxx::failure& e) {
        Give(c && c->is_open() ? std::move(c) : nullptr);
        throw StoreError(std::string("postgresql: ") + e.what());
      }
    }
  }

  std::unique_ptr<pqxx::connection> Take() {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_ready.wait(lock, [&] { return !m_idle.empty() || m_open < m_max; });
      if (!m_idle.empty()) {
        auto c = std::move(m_idle.back());
        m_idle.pop_back();
        return c;
      }
      ++m_open;
    }
    try {
      return Connect();
    } catch (...) {
      Give(nullptr);
      throw;
    }
  }

  // Returns a connection to the pool; nullptr gives back its place.
  void Give(std::unique_ptr<pqxx::connection> c) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (c) {
        m_idle.push_back(std::move(c));
      } else {
        --m_open;
      }
    }
    m_ready.notify_one();
  }

  GroupCommit<Pending> m_group;
  std::string m_url;
  int m_max;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::vector<std::unique_ptr<pqxx::connection>> m_idle;
  int m_open = 0;

  static constexpr const char* kChangesChannel = "zorvex_scores_changed";
  std::atomic<std::uint64_t> m_changes{0};
  std::atomic<bool> m_listening{false};
  std::atomic<bool> m_stopListening{false};
  std::mutex m_listenMutex;
  std::condition_variable m_listenWait;
  std::thread m_listener;
};

}  // namespace

std::unique_ptr<ScoreStore> OpenPostgresStore(const std::string& url, int connections) {
  return std::make_unique<PostgresStore>(url, connections);
}
