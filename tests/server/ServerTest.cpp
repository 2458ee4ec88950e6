// The score server as players and browsers meet it: the real program on
// 127.0.0.1, read by the game's own registration code and by plain HTTP.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "score/SendScore.h"
#include "tests/server/ScoredProcess.h"

namespace {

using namespace scoredtest;

// The cells of each body row of the page's table, unescaped, tags removed.
std::vector<std::vector<std::string>> TableRows(const std::string& html) {
  // This is a plain text search, not an HTML parser, and relies on the server writing its tags
  // exactly so. A page without a table body gives no rows, just as an empty table does.
  std::vector<std::vector<std::string>> rows;
  const size_t body = html.find("<tbody>");
  if (body == std::string::npos) return rows;
  const size_t end = html.find("</tbody>", body);
  size_t at = body;
  while ((at = html.find("<tr>", at)) != std::string::npos && at < end) {
    const size_t rowEnd = html.find("</tr>", at);
    std::vector<std::string> cells;
    size_t cell = at;
    // The search text leaves out the closing bracket so that cells with attributes, such as <td
    // dir="auto">, are found as well. The bound at rowEnd keeps the cells of the next row out of
    // this one.
    while ((cell = html.find("<td", cell)) != std::string::npos && cell < rowEnd) {
      const size_t open = html.find('>', cell) + 1;
      const size_t close = html.find("</td>", open);
      std::string raw = html.substr(open, close - open), text;
      bool inTag = false;
      for (char c : raw) {
        // The flag is set before the append and cleared after it, so both brackets vanish along
        // with what stands between them. A name's own brackets are still entities at this point
        // and survive.
        if (c == '<') inTag = true;
        if (!inTag) text += c;
        if (c == '>') inTag = false;
      }
      // Entities are turned back only after the tags are gone, or a name like <script> would be
      // removed as a tag. &amp; comes last: "&amp;lt;" then ends as "&lt;", the text that was
      // escaped, instead of being unescaped twice into "<".
      for (auto [entity, ch] : std::vector<std::pair<std::string, std::string>>{
               {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
        // The position moves past the inserted character, so "&amp;amp;" becomes "&amp;" and is
        // not shortened again.
        for (size_t p = 0; (p = text.find(entity, p)) != std::string::npos; p += ch.size())
          text.replace(p, entity.size(), ch);
      }
      cells.push_back(text);
      cell = close;
    }
    rows.push_back(cells);
    at = rowEnd;
  }
  return rows;
}

// Runs sql on a store from outside the server, as an operator would.
void ExecOnStore(const std::string& kind, const std::string& url, const std::string& sql) {
  if (kind == "sqlite") {
    sqlite3* db = nullptr;
    char* error = nullptr;
    // sizeof counts the terminating zero, hence the minus one: the seven characters of the prefix
    // are cut off and the file path remains.
    const std::string file = url.substr(sizeof "sqlite:" - 1);
    // error stays null when the open itself fails, and the message then comes from the handle.
    // SQLite wants the handle closed even after a failed open, and freeing a null message does
    // nothing.
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
      ADD_FAILURE() << (error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    sqlite3_close(db);
  } else {
    pqxx::connection c(url);
    // Without a transaction the statement takes effect at once, so a running server can notice it.
    pqxx::nontransaction(c).exec(sql);
  }
}

// Runs each test once per store kind, which is the test parameter. The database object is made
// first and outlives the server, because a store must not be removed while a process still uses
// it.
class ServerTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    m_db = std::make_unique<TestDatabase>(GetParam());
    // Skipping here keeps the test body from running, but TearDown still runs, with m_server
    // empty.
    if (!m_db->Available()) GTEST_SKIP() << "no PostgreSQL cluster (ZC_TEST_POSTGRES_URL); tools/test.sh starts one";
  }
  void TearDown() override {
    // Ends the process now; the database goes later, when the fixture itself is destroyed.
    m_server.reset();
    unsetenv("ZORVEX_SCORE_SERVER");
  }

  // The caller's options follow the common ones. Rate limit 0 lets a test send many scores from
  // one address. A second call builds the new process before the assignment drops the old one, so
  // a test that restarts on the same store calls Stop first.
  ScoredProcess& Start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--db", m_db->Url(), "--rate-limit", "0"});
    m_server = std::make_unique<ScoredProcess>(args);
    // An ASSERT would not compile here, since it needs a function that returns void.
    EXPECT_TRUE(m_server->Started()) << "zorvex-scored did not start";
    // SendScore finds the server through this variable, while Get goes straight to the port. Each
    // start gets a free port, so the value has to be renewed every time.
    setenv("ZORVEX_SCORE_SERVER", m_server->Base().c_str(), 1);
    return *m_server;
  }

  std::string Get(const std::string& target) { return RawGet(m_server->Port(), target); }
  std::string Page(int data, int page = 0) {
    // A page of 0 leaves the value out of the address, so the server picks its default. A request
    // for a literal page=0 has to go through Get.
    return BodyOf(Get("/game/zorvex/GameResult.asp?data=" + std::to_string(data) +
                      (page ? "&page=" + std::to_string(page) : "")));
  }

  std::unique_ptr<TestDatabase> m_db;
  std::unique_ptr<ScoredProcess> m_server;
};

TEST_P(ServerTest, GameReadsWhereItsScoreStands) {
  Start();
  struct Case {
    const char *aria, *name;
    int score;
    std::string answer;
  };
  // The cases build on each other, so their order matters. A rank is one more than the number of
  // higher scores: the second 200 meets 300, 200 and 120 and is number 2 of 4. Totals count
  // registrations, not players, and a best score belongs to a name together with its area.
  const std::vector<Case> cases = {
      {"Japan", "Taro", 120,
       "Your score of 120 is number 1 of 1 overall.\nIt is number 1 of 1 in Japan.\n"
       "It is your first registered score, and so your personal best.\r\n"},
      {"Japan", "Hanako", 300,
       "Your score of 300 is number 1 of 2 overall.\nIt is number 1 of 2 in Japan.\n"
       "It is your first registered score, and so your personal best.\r\n"},
      {"Japan", "Taro", 200,
       "Your score of 200 is number 2 of 3 overall.\nIt is number 2 of 3 in Japan.\n"
       "It is a new personal best; your best before was 120.\r\n"},
      {"Japan", "Taro", 200,
       "Your score of 200 is number 2 of 4 overall.\nIt is number 2 of 4 in Japan.\nIt equals your personal best.\r\n"},
      {"Japan", "Taro", 50,
       "Your score of 50 is number 5 of 5 overall.\nIt is number 5 of 5 in Japan.\n"
       "Your personal best is still 200.\r\n"},
      // Same name, other area: another player.
      {"Secret", "Taro", 250,
       "Your score of 250 is number 2 of 6 overall.\n"
       "It is number 1 of 1 among players who keep their area secret.\n"
       "It is your first registered score, and so your personal best.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.score));
    EXPECT_EQ(SendScore(c.aria, c.name, 1, c.score), c.answer);
  }
}

TEST_P(ServerTest, BadRegistrationsAreRefusedAndNothingIsStored) {
  // Both limits are set low so that the cases can reach them: 3000 is the highest score accepted
  // and eight characters the longest name.
  Start({"--max-score", "3000", "--max-name", "8"});
  const std::string ok = "aria=Japan&name=Taro&mode=0&level=1&score=100";
  struct Case {
    // The query is sent as written, already percent-encoded, so a case can leave a value out or
    // repeat it, which the game's own sender does not do.
    std::string query, problem;
  };
  // Each case spoils one thing in an otherwise good registration, so the message shows which check
  // caught it. Of the scores, 105 is below the limit but no multiple of ten, and 3010 is a
  // multiple but too high. Twenty nines do not fit in 64 bits, yet must be called unreachable
  // rather than not a number. "+100" is no number, while "-10" is one.
  const std::vector<Case> cases = {
      {"name=Taro&mode=0&level=1&score=100", "the aria value is missing."},
      {"aria=Japan&mode=0&level=1&score=100", "the name value is missing."},
      {"aria=Japan&name=Taro&level=1&score=100", "the mode value is missing."},
      {"aria=Japan&name=Taro&mode=0&score=100", "the level value is missing."},
      {"aria=Japan&name=Taro&mode=0&level=1", "the score value is missing."},
      {ok + "&score=200", "the score value is given more than once."},
      {"aria=Japan&name=Taro&mode=0&level=1&score=ten", "the score value is not a number."},
      {"aria=Japan&name=Taro&mode=0&level=1&score=", "the score value is not a number."},
      {"aria=Japan&name=Taro&mode=0&level=1&score=%2B100", "the score value is not a number."},
      {"aria=Japan&name=Taro&mode=0&level=x&score=100", "the level value is not a number."},
      {"aria=Japan&name=Taro&mode=1&level=1&score=100", "the mode must be 0."},
      {"aria=Japan&name=Taro&mode=0&level=2&score=100", "the level must be 0 or 1."},
      {"aria=Japan&name=Taro&mode=0&level=-1&score=100", "the level must be 0 or 1."},
      {"aria=Japan&name=Taro&mode=0&level=1&score=0", "no game can reach that score."},
      {"aria=Japan&name=Taro&mode=0&level=1&score=-10", "no game can reach that score."},
      {"aria=Japan&name=Taro&mode=0&level=1&score=105", "no game can reach that score."},
      {"aria=Japan&name=Taro&mode=0&level=1&score=3010", "no game can reach that score."},
      {"aria=Japan&name=Taro&mode=0&level=1&score=99999999999999999999", "no game can reach that score."},
      {"aria=Atlantis&name=Taro&mode=0&level=1&score=100", "the area is not one of the game's areas."},
      {"aria=japan&name=Taro&mode=0&level=1&score=100", "the area is not one of the game's areas."},
      {"aria=&name=Taro&mode=0&level=1&score=100", "the area is not one of the game's areas."},
      {"aria=Japan&name=&mode=0&level=1&score=100", "the name is empty."},
      {"aria=Japan&name=%20%20&mode=0&level=1&score=100", "the name has no visible character."},
      {"aria=Japan&name=%C2%A0%E3%80%80&mode=0&level=1&score=100", "the name has no visible character."},
      {"aria=Japan&name=%E2%80%8B%E2%80%8D%EF%BB%BF&mode=0&level=1&score=100", "the name has no visible character."},
      {"aria=Japan&name=%CC%81%CC%88&mode=0&level=1&score=100", "the name has no visible character."},
      {"aria=Japan&name=a%C2%85b&mode=0&level=1&score=100", "the name holds control characters."},
      {"aria=Japan&name=a%7Fb&mode=0&level=1&score=100", "the name holds control characters."},
      {"aria=Japan&name=abc%E2%80%AEgpj&mode=0&level=1&score=100",
       "the name holds characters that change the direction of text."},
      {"aria=Japan&name=a%E2%81%A6b&mode=0&level=1&score=100",
       "the name holds characters that change the direction of text."},
      {"aria=Japan&name=123456789&mode=0&level=1&score=100", "the name is longer than 8 characters."},
      {"aria=Japan&name=%FF%FE&mode=0&level=1&score=100", "the name is not UTF-8 text."},
      {"aria=Japan&name=%C0%AF&mode=0&level=1&score=100", "the name is not UTF-8 text."},
      {"aria=Japan&name=%ED%A0%80&mode=0&level=1&score=100", "the name is not UTF-8 text."},
      {"aria=Japan&name=a%0Ab&mode=0&level=1&score=100", "the name holds control characters."},
  };
  // Among the names, C2 A0 and E3 80 80 are spaces, and E2 80 8B has no width, so such names would
  // look blank in the list. CC 81 is an accent with no letter to sit on. C0 AF is an overlong form
  // and ED A0 80 a surrogate, neither of which UTF-8 permits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string response = Get("/game/zorvex/GameSet.asp?" + c.query);
    EXPECT_EQ(StatusOf(response), 400);
    // The reason stands between the same markers as a good answer, so the game can show it
    // although the status is 400.
    EXPECT_NE(BodyOf(response).find("<!-- DATA_START -->\nNot registered: " + c.problem + "\n<!-- DATA_END -->"),
              std::string::npos)
        << BodyOf(response);
  }
  // Eight characters of Japanese are within the limit however many bytes.
  EXPECT_EQ(StatusOf(Get("/game/zorvex/GameSet.asp?aria=Japan&name=%E5%A4%AA%E9%83%8E%E5%A4%AA%E9%83%8E%E5%A4%AA%E9%83"
                         "%8E%E5%A4%AA%E9%83%8E&mode=0&level=1&score=3000")),
            200);
  EXPECT_EQ(SendScore("Japan", "Taro", 1, 105), "Not registered: no game can reach that score.\r\n");
  // The latest list has the name in its first column; the best list starts with the rank instead.
  // The refused 105 just above must not appear here.
  const auto rows = TableRows(Page(0));
  ASSERT_EQ(rows.size(), 1u) << "only the one good registration is stored";
  EXPECT_EQ(rows[0][0], "太郎太郎太郎太郎");
}

TEST_P(ServerTest, NamesAreShownExactlyAsSentAndEscaped) {
  Start();
  // "%41+b" shows that a name is decoded only once, since a second pass would make "A b" of it.
  // The outer spaces of "  spaced  " have to survive, and the last name, an e followed by a
  // separate accent, must not be merged into one character.
  const std::vector<std::string> names = {
      "A&B=C D", "\"quoted\" 'single'", "<script>alert(1)</script>", "Zoë Ångström", "太郎", "  spaced  ", "%41+b",
      "שלום 12", "e\xCC\x81",
  };
  // Scores climb by ten with each name, from 10 to 90, which makes the order of the best list
  // known in advance.
  int score = 10;
  for (const std::string& name : names) {
    const std::string answer = SendScore("Japan", name, 1, score);
    EXPECT_EQ(answer.rfind("Your score of " + std::to_string(score), 0), 0u) << name << ": " << answer;
    score += 10;
  }
  for (int data : {0, 1, 2}) {
    const std::string html = Page(data);
    SCOPED_TRACE(data);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // Quotes have to be escaped too, so the raw form must not occur in any of the three lists.
    EXPECT_EQ(html.find("\"quoted\""), std::string::npos);
  }
  auto best = TableRows(Page(1));
  ASSERT_EQ(best.size(), names.size());
  // The best list runs opposite to the order of sending: row 0 holds names[8] with 90 and row 8
  // holds names[0] with 10.
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(best[i][1], names[names.size() - 1 - i]);
  EXPECT_NE(Page(1).find("<td dir=\"auto\">&lt;script&gt;alert(1)&lt;/script&gt;</td>"), std::string::npos);
  // A right-to-left name reads in its own direction inside the table.
  EXPECT_NE(Page(1).find("<td dir=\"auto\">שלום 12</td>"), std::string::npos);
  auto areas = TableRows(Page(2));
  ASSERT_EQ(areas.size(), 1u);
  // There is one area only, and its row names the holder of its best score, who is the last
  // sender.
  EXPECT_EQ(areas[0][2], names.back());
}

TEST_P(ServerTest, PagesListInOrderAndPage) {
  // Seven registrations at three to a page make pages of 3, 3 and 1, so there is a first, a middle
  // and a last page to compare.
  Start({"--page-size", "3"});
  struct Reg {
    const char *aria, *name;
    int score;
  };
  const std::vector<Reg> regs = {
      {"Japan", "a", 100}, {"USA", "b", 300}, {"Japan", "c", 300}, {"UK", "d", 50},
      {"USA", "e", 200},   {"UK", "f", 300},  {"Swiss", "g", 10},
  };
  for (const Reg& r : regs) ASSERT_EQ(SendScore(r.aria, r.name, 1, r.score).rfind("Your score", 0), 0u);

  // Best first; equal scores share a rank and keep the order they came in.
  std::vector<std::vector<std::string>> best;
  for (int page = 1; page <= 3; ++page)
    for (auto& row : TableRows(Page(1, page))) best.push_back({row[0], row[1], row[2], row[3]});
  // b, c and f share rank 1 with 300. The next rank is 4, not 2, because three scores are higher.
  // Pages are joined before comparing, so the ranks must also carry on across the page breaks.
  const std::vector<std::vector<std::string>> expectBest = {
      {"1", "b", "USA", "300"},   {"1", "c", "Japan", "300"}, {"1", "f", "UK", "300"},   {"4", "e", "USA", "200"},
      {"5", "a", "Japan", "100"}, {"6", "d", "UK", "50"},     {"7", "g", "Swiss", "10"},
  };
  EXPECT_EQ(best, expectBest);

  std::vector<std::string> latest;
  for (int page = 1; page <= 3; ++page)
    for (auto& row : TableRows(Page(0, page))) latest.push_back(row[0]);
  // Newest first, whatever the score: exactly the reverse of the order in regs.
  EXPECT_EQ(latest, (std::vector<std::string>{"g", "f", "e", "d", "c", "b", "a"}));

  std::vector<std::vector<std::string>> areas;
  for (int page = 1; page <= 2; ++page)
    for (auto& row : TableRows(Page(2, page))) areas.push_back(row);
  // The columns are rank, area, holder of the best score, that score, and the number of
  // registrations. The three areas with 300 stand in the order in which their 300 arrived (b, c,
  // f), not by name. Four areas fill two pages.
  const std::vector<std::vector<std::string>> expectAreas = {
      {"1", "USA", "b", "300", "2"},
      {"1", "Japan", "c", "300", "2"},
      {"1", "UK", "f", "300", "2"},
      {"4", "Swiss", "g", "10", "1"},
  };
  EXPECT_EQ(areas, expectAreas);

  const std::string first = Page(1, 1), middle = Page(1, 2), last = Page(1, 3);
  EXPECT_NE(first.find("<caption>Best scores of all time, page 1 of 3</caption>"), std::string::npos);
  EXPECT_NE(first.find("href=\"GameResult.asp?data=1&amp;page=2\" rel=\"next\""), std::string::npos);
  // The first page has no way back and the last no way on; only the middle page has both links.
  EXPECT_EQ(first.find("rel=\"prev\""), std::string::npos);
  EXPECT_NE(middle.find("href=\"GameResult.asp?data=1&amp;page=1\" rel=\"prev\""), std::string::npos);
  EXPECT_NE(middle.find("href=\"GameResult.asp?data=1&amp;page=3\" rel=\"next\""), std::string::npos);
  EXPECT_EQ(last.find("rel=\"next\""), std::string::npos);
  // Read in order: where the reader is and the way on come before the rows.
  EXPECT_NE(first.find("<p>7 scores, page 1 of 3.</p>"), std::string::npos);
  // Compares positions in the text: the link to the next page must come before the table starts.
  EXPECT_LT(first.find("rel=\"next\""), first.find("<table>"));
  EXPECT_NE(first.find("href=\"GameResult.asp?data=1\" aria-current=\"page\""), std::string::npos);
  EXPECT_EQ(first.find("href=\"GameResult.asp?data=0\" aria-current"), std::string::npos);
  EXPECT_NE(Page(0).find("href=\"GameResult.asp?data=0\" aria-current=\"page\""), std::string::npos);
  for (const std::string& html : {first, Page(0), Page(2)}) {
    EXPECT_NE(html.find("<main>"), std::string::npos);
    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(html.find("<meta name=\"viewport\""), std::string::npos);
    EXPECT_NE(html.find("<title>"), std::string::npos);
    EXPECT_NE(html.find("<h1>"), std::string::npos);
    EXPECT_NE(html.find("<th scope=\"col\""), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
  }

  // Values must match exactly: "01" is not accepted for 1, a missing or repeated data value is not
  // replaced by a default, and page 4 lies beyond the last of three.
  for (const std::string target :
       {"data=3", "data=", "data=01", "", "data=1&page=4", "data=1&page=0", "data=1&page=x", "data=1&data=2"}) {
    SCOPED_TRACE(target);
    const std::string response = Get("/game/zorvex/GameResult.asp?" + target);
    EXPECT_EQ(StatusOf(response), 404);
    EXPECT_NE(BodyOf(response).find("<h1>Not found</h1>"), std::string::npos);
  }
}

TEST_P(ServerTest, EmptyListsSaySoAndScoresOutliveARestart) {
  Start();
  EXPECT_NE(Page(1).find("No scores have been registered yet."), std::string::npos);
  ASSERT_EQ(SendScore("Japan", "Taro", 1, 500).rfind("Your score of 500", 0), 0u);
  // Stop returns the wait status. Zero means that the program ended by itself with exit code 0;
  // death by the signal would give another value.
  EXPECT_EQ(m_server->Stop(SIGTERM), 0);
  Start();
  // The first 43 characters are the sentence on the overall rank. The 500 from before the restart
  // is counted, which makes 400 number 2 of 2.
  EXPECT_EQ(SendScore("Japan", "Taro", 1, 400).substr(0, 43), "Your score of 400 is number 2 of 2 overall.");
  EXPECT_NE(BodyOf(Get("/health")).find("ok"), std::string::npos);
}

// Pages are made once and served again while the store is unchanged; a
// process's own registration shows at once, and a change made by another
// process or by hand shows as soon as this process has heard of it.
TEST_P(ServerTest, PagesShowEveryChangeWhoeverMadeIt) {
  Start();
  // A local object, so this process ends with the test body, before the fixture removes the
  // database that both share.
  ScoredProcess other({"--db", m_db->Url(), "--rate-limit", "0"});
  ASSERT_TRUE(other.Started());
  // The name goes into the address unescaped, so it must consist of plain letters and digits. A
  // failed ASSERT leaves only the lambda, and the test goes on.
  const auto registerOn = [](ScoredProcess& server, const std::string& name, int score) {
    const std::string body = BodyOf(RawGet(server.Port(), "/game/zorvex/GameSet.asp?aria=Japan&name=" + name +
                                                              "&mode=0&level=1&score=" + std::to_string(score)));
    ASSERT_NE(body.find("Your score of " + std::to_string(score)), std::string::npos) << body;
  };
  registerOn(*m_server, "First", 100);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> before;
    for (int data = 0; data <= 2; ++data) {
      before.push_back(Page(data));
      // The second request has to bring back the very same text, whether the page was kept or made
      // again.
      EXPECT_EQ(Page(data), before.back()) << "a page asked again, unchanged store";
    }
    // Rounds alternate between the other process and this one; the best
    // score moves each time, so every list changes.
    const std::string name = "Round" + std::to_string(round);
    // Rounds 1 and 3 go to the other process, round 2 to this one. The scores 150, 200 and 250
    // each beat what came before.
    registerOn(round % 2 ? other : *m_server, name, 100 + 50 * round);
    // Only a change made elsewhere may arrive late, and gets up to 100 waits of 50 ms, five
    // seconds. After a registration of its own the first page asked for must already show it.
    const bool toldLater = round % 2;
    for (int data = 0; data <= 2; ++data) {
      SCOPED_TRACE(data);
      std::string after = Page(data);
      for (int wait = 0; toldLater && after.find(name) == std::string::npos && wait < 100; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        after = Page(data);
      }
      // The change must reach the list at all: this page has to differ from its copy taken before
      // the registration.
      EXPECT_NE(after, before[static_cast<size_t>(data)]);
      EXPECT_NE(after.find(name), std::string::npos) << after;
    }
  }
  // A score taken away by hand leaves the pages too.
  const std::string best = Page(1);
  // Round3 has the highest score, 250, so taking it away is sure to change the best list that is
  // being watched.
  ASSERT_NE(best.find("Round3"), std::string::npos);
  ExecOnStore(GetParam(), m_db->Url(), "DELETE FROM scores WHERE name = 'Round3'");
  std::string after = Page(1);
  // Waits for the page to differ from the old one, at most about five seconds, and leaves the
  // verdict to the check below.
  for (int wait = 0; after == best && wait < 100; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    after = Page(1);
  }
  EXPECT_EQ(after.find("Round3"), std::string::npos) << after;
}

// The store kind becomes the end of the test's name. GoogleTest allows only letters, digits and
// underscores there, which a new kind has to respect.
INSTANTIATE_TEST_SUITE_P(Stores, ServerTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// What does not depend on the store runs on SQLite only.
class ServerEdgeTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = FreshFolder("scored"); }
  // The server is ended before its folder is deleted. The error code form of remove_all keeps a
  // failed clean-up from throwing.
  void TearDown() override {
    m_server.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
    unsetenv("ZORVEX_SCORE_SERVER");
  }
  ScoredProcess& Start(std::vector<std::string> args, std::vector<std::string> env = {}) {
    m_server = std::make_unique<ScoredProcess>(args, env);
    EXPECT_TRUE(m_server->Started());
    setenv("ZORVEX_SCORE_SERVER", m_server->Base().c_str(), 1);
    return *m_server;
  }
  // Only names the file; it does not exist until a server or a test opens it.
  std::string Db() { return "sqlite:" + (m_dir / "s.sqlite").string(); }

  fs::path m_dir;
  std::unique_ptr<ScoredProcess> m_server;
};

TEST_F(ServerEdgeTest, DownloadsServeTheFolderAndNothingOutsideIt) {
  const fs::path dl = m_dir / "downloads";
  fs::create_directories(dl / "zorvexc" / "inner");
  std::string binary;
  // A repeating pattern in which 256 neighbouring bytes all differ, since 131 is odd. A range cut
  // a few bytes off therefore shows, and so does a change to zero bytes or line ends.
  for (int i = 0; i < 300000; ++i) binary += static_cast<char>((static_cast<unsigned>(i) * 131u) & 0xFFu);
  std::ofstream(dl / "zorvexc" / "Refitter.exe", std::ios::binary) << binary;
  std::ofstream(dl / "zorvexc" / "inner" / "a b.txt") << "inner";
  // The secret lies next to the served folder, not in it. The file link and the folder link below
  // both lead to it from inside.
  std::ofstream(m_dir / "secret.txt") << "secret";
  fs::create_symlink(m_dir / "secret.txt", dl / "link.txt");
  fs::create_directory_symlink(m_dir, dl / "up");
  ::mkfifo((dl / "fifo").c_str(), 0600);
  // Opening a named pipe for reading normally blocks until a writer comes, so the fifo entry also
  // checks that such a request is answered at all.
  Start({"--db", Db(), "--downloads", dl.string()});
  const int port = m_server->Port();

  const std::string file = RawGet(port, "/download/zorvexc/Refitter.exe");
  EXPECT_EQ(StatusOf(file), 200);
  EXPECT_TRUE(BodyOf(file) == binary) << "download differs; " << BodyOf(file).size() << " bytes";
  EXPECT_EQ(BodyOf(RawGet(port, "/download/zorvexc/inner/a%20b.txt")), "inner");
  const std::string head = RawGet(port, "/download/zorvexc/Refitter.exe", "", nullptr, "HEAD");
  EXPECT_EQ(StatusOf(head), 200);
  // HEAD must announce the same length as GET would, with no body behind it.
  EXPECT_NE(head.find("Content-Length: 300000\r\n"), std::string::npos);
  EXPECT_EQ(BodyOf(head), "");

  // One range is served; anything else is refused, never guessed at.
  std::ofstream(dl / "empty.bin").close();
  struct Range {
    std::string file, range;
    int status;
    std::string contentRange;
    size_t from, length;
  };
  // An open end or one past the file is cut to the last byte: 100 to 299999 makes 299900 bytes.
  // "-5" means the last five, from 299995. Lists of ranges, a start at or past the end, reversed
  // bounds and other units give 416 with the file's size. An empty file has no byte to give, so
  // even "0-" fails there.
  const std::vector<Range> ranges = {
      {"zorvexc/Refitter.exe", "bytes=0-9", 206, "bytes 0-9/300000", 0, 10},
      {"zorvexc/Refitter.exe", "bytes=299990-", 206, "bytes 299990-299999/300000", 299990, 10},
      {"zorvexc/Refitter.exe", "bytes=-5", 206, "bytes 299995-299999/300000", 299995, 5},
      {"zorvexc/Refitter.exe", "bytes=100-99999999", 206, "bytes 100-299999/300000", 100, 299900},
      {"zorvexc/Refitter.exe", "bytes=0-0,5-9", 416, "bytes */300000", 0, 0},
      // clang-format off
      {"zorvexc/Refitter.exe", std::string("bytes=") + [] {
         // Builds two hundred copies of "0-", each meaning the whole file; served literally, that
         // would be 60,000,000 bytes for one short request.
         std::string many;
         for (int i = 0; i < 200; ++i) many += (i ? "," : "") + std::string("0-");
         return many;
       }(), 416, "bytes */300000", 0, 0},
      // clang-format on
      {"zorvexc/Refitter.exe", "bytes=300000-", 416, "bytes */300000", 0, 0},
      {"zorvexc/Refitter.exe", "bytes=5-4", 416, "bytes */300000", 0, 0},
      {"zorvexc/Refitter.exe", "items=0-5", 416, "bytes */300000", 0, 0},
      {"empty.bin", "bytes=0-", 416, "bytes */0", 0, 0},
      {"empty.bin", "bytes=-1", 416, "bytes */0", 0, 0},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.file + " " + r.range.substr(0, 40));
    const std::string answer = RawGet(port, "/download/" + r.file, "Range: " + r.range + "\r\n");
    EXPECT_EQ(StatusOf(answer), r.status);
    EXPECT_NE(answer.find("Content-Range: " + r.contentRange + "\r\n"), std::string::npos) << answer.substr(0, 400);
    // Only a partial answer has bytes to compare; the 416 cases carry zeros in from and length.
    if (r.status == 206) {
      EXPECT_TRUE(BodyOf(answer) == binary.substr(r.from, r.length));
    }
  }
  // Pages are whole or nothing: made, kept or missing, each says so once.
  for (const auto& [query, status] : std::vector<std::pair<std::string, int>>{
           {"data=1", 200}, {"data=1", 200}, {"data=1&page=999", 404}, {"data=7", 404}}) {
    // The same query stands twice in the list, so that a page asked for again is covered as well
    // as a fresh one.
    SCOPED_TRACE(query);
    const std::string page = RawGet(port, "/game/zorvex/GameResult.asp?" + query, "Range: bytes=0-9\r\n");
    EXPECT_EQ(StatusOf(page), status);
    const size_t at = page.find("Accept-Ranges: none\r\n");
    EXPECT_NE(at, std::string::npos);
    // The search starts again behind the first hit, so the header must not appear twice.
    EXPECT_EQ(page.find("Accept-Ranges", at + 1), std::string::npos) << page.substr(0, 400);
    // The closing tag shows that the ten-byte range in the request was ignored and the page came
    // whole.
    EXPECT_NE(BodyOf(page).find("</html>"), std::string::npos);
  }
  for (const char* target : {"/download/../secret.txt", "/download/zorvexc/../../secret.txt",
                             "/download/%2e%2e/secret.txt", "/download/..%2fsecret.txt", "/download/..%2Fsecret.txt",
                             "/download/zorvexc%2finner%2fa%20b.txt", "/download/..%5csecret.txt", "/download/link.txt",
                             "/download/up/secret.txt", "/download/fifo", "/download/zorvexc", "/download/zorvexc/",
                             "/download/", "/download//etc/passwd", "/download/zorvexc/Refitter.exe%00.txt"}) {
    SCOPED_TRACE(target);
    const std::string response = RawGet(port, target);
    EXPECT_EQ(StatusOf(response), 404);
    // Many of these addresses contain the word themselves, so this also fails if the error page
    // repeats the address it was asked for.
    EXPECT_EQ(response.find("secret"), std::string::npos);
  }
}

TEST_F(ServerEdgeTest, WithoutADownloadFolderNothingIsServed) {
  // The file exists in the test's folder, right where the store will be, yet no option offers it
  // for download.
  std::ofstream(m_dir / "x.txt") << "x";
  Start({"--db", Db()});
  EXPECT_EQ(StatusOf(RawGet(m_server->Port(), "/download/x.txt")), 404);
}

TEST_F(ServerEdgeTest, RegistrationFloodsFromOneAddressAreAnsweredNotStored) {
  Start({"--db", Db(), "--rate-limit", "1", "--rate-burst", "2", "--trust-proxy", "127.0.0.3"});
  const int port = m_server->Port();
  EXPECT_EQ(SendScore("Japan", "a", 1, 10).rfind("Your score", 0), 0u);
  EXPECT_EQ(SendScore("Japan", "b", 1, 20).rfind("Your score", 0), 0u);
  EXPECT_EQ(SendScore("Japan", "c", 1, 30),
            "Not registered: too many scores from your address just now. Please wait a minute and send again.\r\n");
  const std::string refused = RawGet(port, "/game/zorvex/GameSet.asp?aria=Japan&name=d&mode=0&level=1&score=40");
  // The game reads the refusal as text, while a plain client sees status 429 and is told when to
  // try again.
  EXPECT_EQ(StatusOf(refused), 429);
  EXPECT_NE(refused.find("Retry-After: "), std::string::npos);
  // Another address has its own allowance, the pages are not limited.
  EXPECT_EQ(StatusOf(RawGet(port, "/game/zorvex/GameSet.asp?aria=UK&name=e&mode=0&level=1&score=50", "", "127.0.0.2")),
            200);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(StatusOf(RawGet(port, "/game/zorvex/GameResult.asp?data=0")), 200);
  // Behind a trusted proxy each player is known by the forwarded address;
  // from anyone else the header counts for nothing.
  for (const char* client : {"192.0.2.1", "192.0.2.2", "192.0.2.3"})
    EXPECT_EQ(StatusOf(RawGet(port, "/game/zorvex/GameSet.asp?aria=UK&name=p&mode=0&level=1&score=60",
                              std::string("X-Forwarded-For: 198.51.100.7, ") + client + "\r\n", "127.0.0.3")),
              200)
        << client;
  EXPECT_EQ(StatusOf(RawGet(port, "/game/zorvex/GameSet.asp?aria=UK&name=q&mode=0&level=1&score=70",
                            "X-Forwarded-For: 192.0.2.9\r\n")),
            429);
  const auto rows = TableRows(BodyOf(RawGet(port, "/game/zorvex/GameResult.asp?data=0")));
  std::vector<std::string> names;
  for (auto& r : rows) names.push_back(r[0]);
  // Newest first. The refused c, d and q are missing, so a refusal stores nothing.
  EXPECT_EQ(names, (std::vector<std::string>{"p", "p", "p", "e", "b", "a"}));
}

TEST_F(ServerEdgeTest, OversizedAndSlowRequestsEndTheirConnectionOnly) {
  // Limits of one second and 4096 bytes keep the test short and easy to overrun.
  Start({"--db", Db(), "--request-time-limit", "1", "--io-timeout", "1", "--max-request-bytes", "4096"});
  const int port = m_server->Port();
  {
    RawClient big(port);
    big.Send("GET /health HTTP/1.1\r\nHost: x\r\n");
    // A hundred lines of more than 100 bytes each, well over 10,000 in all against the 4096
    // allowed. The result of Send is ignored because the server may hang up before the last line.
    for (int i = 0; i < 100; ++i) big.Send("X-Filler-" + std::to_string(i) + ": " + std::string(100, 'a') + "\r\n");
    big.Send("\r\n");
    bool closed = false;
    const std::string answer = big.ReadAll(30000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(StatusOf(answer), 431);
    // The refused request must not have been carried out as well, which the text of the health
    // answer would betray.
    EXPECT_EQ(answer.find("ok\n"), std::string::npos);
  }
  {
    // Headers that never end: the connection is closed once the request's
    // time is up, although bytes keep trickling in.
    RawClient slow(port);
    slow.Send("GET /health HTTP/1.1\r\n");
    bool closed = false;
    // At most 300 rounds of up to 100 ms each, about 30 seconds. A line goes out about ten times a
    // second, so the one-second limit on silence is not reached and the limit on the whole request
    // has to end it.
    for (int i = 0; i < 300 && !closed; ++i) {
      if (!slow.Send("X: y\r\n")) closed = true;
      slow.ReadAll(100, &closed);
    }
    EXPECT_TRUE(closed);
  }
  EXPECT_EQ(BodyOf(RawGet(port, "/health")), "ok\n");
}

TEST_F(ServerEdgeTest, TermFinishesTheAnswerInFlightThenEnds) {
  const fs::path dl = m_dir / "downloads";
  fs::create_directories(dl);
  // 8,388,608 bytes, chosen large so that the answer cannot simply vanish into the socket buffers
  // before the signal comes.
  std::ofstream(dl / "big.bin", std::ios::binary) << std::string(8 << 20, 'z');
  Start({"--db", Db(), "--downloads", dl.string()});
  RawClient client(m_server->Port());
  client.Send("GET /download/big.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // The answer has begun but is far from sent when the stop comes.
  const std::string start = client.Read(1000);
  ASSERT_EQ(StatusOf(start), 200);
  // Stop waits until the program has ended, and the program ends only once this client has taken
  // its answer. On a single thread the two would wait for each other, so the signal is sent from a
  // second one.
  std::thread stopper([this] { EXPECT_EQ(m_server->Stop(SIGTERM), 0); });
  const std::string rest = client.ReadAll();
  // Joined before the test ends, because TearDown destroys the process object that the thread
  // uses.
  stopper.join();
  // The headers lie in the first 1000 bytes, so both parts are joined before the body is cut out.
  const std::string body = BodyOf(start + rest);
  EXPECT_EQ(body.size(), size_t{8 << 20});
  EXPECT_TRUE(body == std::string(8 << 20, 'z'));
}

TEST_F(ServerEdgeTest, DefaultStoreIsCreatedUnderTheUsersDataFolder) {
  // No --db is given, so the server chooses the place itself. The xdg folder does not exist yet
  // either and has to be made along with the file.
  Start({}, {"XDG_DATA_HOME=" + (m_dir / "xdg").string()});
  EXPECT_EQ(SendScore("UK", "Tom", 1, 10).rfind("Your score", 0), 0u);
  EXPECT_TRUE(fs::exists(m_dir / "xdg" / "zorvexc" / "scores.sqlite"));
}

TEST_F(ServerEdgeTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  // Code 2 stands for a command line that cannot be used, code 1 for a well-formed one whose
  // download folder is missing, and 0 for the help text.
  const std::vector<Case> cases = {
      // clang-format off
      {{"--help"}, 0},          {{"--no-such-option"}, 2},  {{"--page-size", "0"}, 2},
      {{"--db", "mysql://x"}, 2}, {{"--listen", "nowhere"}, 2}, {{"--downloads", "/no/such/folder"}, 1},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    // A store in the test's folder is added so that no case can touch the user's own data.
    args.insert(args.begin(), {"--db", Db()});
    // The case about --db brings its own value and must not be given a second one.
    if (c.args[0] == "--db") args = c.args;
    ScoredProcess p(args);
    // Wait sends no signal, so the exit code is the program's own. Each case therefore has to end
    // by itself: a program that went on running would keep the test here.
    const int status = p.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
  }
}

// Requests no game or browser sends. Each is answered once, as what it is;
// one the server refuses ends its connection, so nothing hidden in it (here
// a registration) is ever read as a request of its own.
TEST_F(ServerEdgeTest, EachRequestIsOneRequest) {
  Start({"--db", Db(), "--rate-limit", "0", "--max-request-bytes", "4096"});
  const int port = m_server->Port();
  // A complete and valid registration. If the server took the rest of a refused request for a new
  // one, there would be a second answer and a stored score, and both are checked below.
  const std::string hidden =
      "GET /game/zorvex/GameSet.asp?aria=Japan&name=Hidden&mode=0&level=1&score=100 HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string size = std::to_string(hidden.size());
  char chunk[16];
  // Chunk sizes are written in hex. The length is exact here and in the decimal form, so those
  // requests are refused for having a body, not for a wrong length.
  std::snprintf(chunk, sizeof chunk, "%zx", hidden.size());
  std::string headers;
  // A hundred lines of at least 74 bytes come to over 7400, past the limit of 4096, while the
  // address in that case stays short.
  for (int i = 0; i < 100; ++i) headers += "X-Filler-" + std::to_string(i) + ": " + std::string(60, 'a') + "\r\n";
  const std::string tooLong = "Not registered: the request is too long. A shorter name may fit.";
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string message;  // between the game's markers, when it must be there
    bool closes;
  };
  // Too long an address gives 414 and too many header bytes 431, with the same message for the
  // game. A HEAD registration gets 405, since HEAD must not change the store.
  const std::vector<Case> cases = {
      {"body on GET", "GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: " + size + "\r\n\r\n" + hidden, 400, "",
       true},
      {"body on HEAD", "HEAD / HTTP/1.1\r\nHost: x\r\nContent-Length: " + size + "\r\n\r\n" + hidden, 400, "", true},
      {"chunked body",
       "GET /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(chunk) + "\r\n" + hidden +
           "\r\n0\r\n\r\n",
       400, "", true},
      {"other coding", "GET /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" + hidden, 400, "", true},
      {"negative length", "GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n" + hidden, 400, "", true},
      {"huge length", "GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n" + hidden,
       400, "", true},
      {"two lengths", "GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 7\r\n\r\n" + hidden, 400,
       "", true},
      {"bad request line", "GARBAGE\r\n\r\n" + hidden, 400, "Not registered: the request could not be understood.",
       true},
      {"other method", "POST /game/zorvex/GameSet.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n" + hidden, 405,
       "", true},
      {"HTTP/2.0 line", "GET /health HTTP/2.0\r\nHost: x\r\n\r\n" + hidden, 400, "", true},
      {"address over budget",
       "GET /game/zorvex/GameSet.asp?aria=Japan&name=" + std::string(5000, 'a') +
           "&mode=0&level=1&score=100 HTTP/1.1\r\nHost: x\r\n\r\n",
       414, tooLong, true},
      {"headers over budget",
       "GET /game/zorvex/GameSet.asp?aria=Japan&name=a&mode=0&level=1&score=100 HTTP/1.1\r\n" + headers + "\r\n", 431,
       tooLong, true},
      {"HEAD registration",
       "HEAD /game/zorvex/GameSet.asp?aria=Japan&name=Head&mode=0&level=1&score=100 HTTP/1.1\r\nHost: x\r\n"
       "Connection: close\r\n\r\n",
       405, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(port);
    client.Send(c.request);
    // ReadAll sets this to true only when the connection ends; a server that kept it open for ten
    // seconds would leave it false.
    bool closed = false;
    const std::string answer = client.ReadAll(10000, &closed);
    EXPECT_EQ(StatusOf(answer), c.status) << answer.substr(0, 200);
    size_t answers = 0;
    // Counts status lines, stepping one character on after each hit; a second one would mean that
    // the hidden request was answered.
    for (size_t at = 0; (at = answer.find("HTTP/1.1 ", at)) != std::string::npos; ++at) ++answers;
    EXPECT_EQ(answers, 1u);
    EXPECT_EQ(closed, c.closes);
    if (!c.message.empty()) {
      EXPECT_NE(answer.find("<!-- DATA_START -->\n" + c.message + "\n<!-- DATA_END -->"), std::string::npos);
    }
  }
  EXPECT_EQ(SendScore("Japan", std::string(5000, 'a'), 1, 10), tooLong + "\r\n");
  // The store is still empty, so neither the hidden registration nor the overlong or HEAD ones
  // were kept.
  EXPECT_NE(BodyOf(RawGet(port, "/game/zorvex/GameResult.asp?data=0")).find("No scores have been registered yet."),
            std::string::npos);
}

TEST_F(ServerEdgeTest, KeepAliveTellsTheTruth) {
  Start({"--db", Db(), "--keep-alive-requests", "3", "--keep-alive", "7"});
  RawClient client(m_server->Port());
  const std::string request = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
  // Four requests go out at once on a connection that may carry three, so the last must stay
  // unanswered.
  client.Send(request + request + request + request);
  bool closed = false;
  const std::string answers = client.ReadAll(10000, &closed);
  EXPECT_TRUE(closed);
  // max tells how many requests are still allowed: 2 after the first answer and 1 after the
  // second. The third announces the close instead.
  const size_t first = answers.find("Keep-Alive: timeout=7, max=2\r\n");
  const size_t second = answers.find("Keep-Alive: timeout=7, max=1\r\n");
  const size_t last = answers.find("Connection: close\r\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_NE(last, std::string::npos);
  // Checks the order too, so the countdown must really belong to successive answers.
  EXPECT_TRUE(first < second && second < last);
  size_t served = 0;
  for (size_t at = 0; (at = answers.find("HTTP/1.1 200", at)) != std::string::npos; ++at) ++served;
  EXPECT_EQ(served, 3u);
}

// Clients that send their request a few bytes at a time, and clients that
// connect and say nothing, hold no worker: a player's page is answered
// while they all still wait.
TEST_F(ServerEdgeTest, SlowClientsHoldUpNobodyElse) {
  // Two workers face 400 waiting connections. The time limits of 120 seconds keep the server from
  // dropping them during the test, and the raised limit per address lets 200 come from one.
  Start({"--db", Db(), "--threads", "2", "--request-time-limit", "120", "--io-timeout", "120",
         "--max-connections-per-address", "1000"});
  const int port = m_server->Port();
  std::vector<std::unique_ptr<RawClient>> slow, idle;
  for (int i = 0; i < 200; ++i) {
    // Slow, idle and player connections use different loopback addresses, so the player is not
    // counted together with the crowd.
    slow.push_back(std::make_unique<RawClient>(port, "127.0.0.3"));
    slow.back()->Send("GET /game/zorvex/GameResult.asp?data=1 HTTP/1.1\r\n");
    idle.push_back(std::make_unique<RawClient>(port, "127.0.0.4"));
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // One more header line per round, never the blank line that would end the request. ASSERT also
    // stops the test if a send to a slow client fails.
    for (auto& s : slow) ASSERT_TRUE(s->Send("X-Slow-" + std::to_string(round) + ": y\r\n"));
    RawClient player(port, "127.0.0.2");
    player.Send("GET /game/zorvex/GameResult.asp?data=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    bool closed = false;
    // Ten seconds is far below the 120 second limits, so the player cannot be answered merely
    // because the others were timed out.
    const std::string answer = player.ReadAll(10000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(StatusOf(answer), 200);
  }
  // The slow ones were kept waiting, not dropped: each is answered once it
  // has finished its request.
  for (size_t i = 0; i < slow.size(); i += 50) {
    slow[i]->Send("Connection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(slow[i]->ReadAll(10000)), 200);
  }
}

// The file's write lock held by another program: nothing can be registered,
// and the health address says so, while the pages can still be read.
TEST_F(ServerEdgeTest, HealthFailsWhileRegistrationsCannotBeStored) {
  Start({"--db", Db()});
  const int port = m_server->Port();
  EXPECT_EQ(BodyOf(RawGet(port, "/health")), "ok\n");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((m_dir / "s.sqlite").c_str(), &other), SQLITE_OK);
  // Holds the lock through a second connection until the ROLLBACK below, as another program would.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string health = RawGet(port, "/health");
  EXPECT_EQ(StatusOf(health), 503);
  // Compares only the beginning, so the server may add to the message.
  EXPECT_EQ(BodyOf(health).rfind("registrations cannot be stored: sqlite: database is locked", 0), 0u)
      << BodyOf(health);
  EXPECT_EQ(SendScore("Japan", "Taro", 1, 10),
            "Not registered: the score list cannot be reached just now. Please try again later.\r\n");
  EXPECT_EQ(StatusOf(RawGet(port, "/game/zorvex/GameResult.asp?data=1")), 200);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // The same process is healthy again once the lock is gone, without a restart.
  EXPECT_EQ(BodyOf(RawGet(port, "/health")), "ok\n");
}

// A database as the version before this one left it (its area tally a
// plain table): the server brings it up to date at start, and the ranks
// go on from the scores it holds.
TEST_F(ServerEdgeTest, AnEarlierDatabaseIsBroughtUpToDateWithItsRanks) {
  Start({"--db", Db()});
  ASSERT_EQ(SendScore("Japan", "Taro", 1, 300).rfind("Your score of 300", 0), 0u);
  ASSERT_EQ(SendScore("Japan", "Hanako", 1, 100).rfind("Your score of 100", 0), 0u);
  ASSERT_EQ(SendScore("UK", "Ann", 1, 200).rfind("Your score of 200", 0), 0u);
  // The server has to be down before its tables are rebuilt by hand.
  EXPECT_EQ(m_server->Stop(SIGTERM), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((m_dir / "s.sqlite").c_str(), &db), SQLITE_OK);
  // Copies the tally into a plain table, puts that in the place of the real one, and removes the
  // records of migrations above 2 so that the next start applies them again. The copy must precede
  // the DROP or the counts would be lost. One transaction makes it all or nothing.
  ASSERT_EQ(sqlite3_exec(db,
                         "BEGIN;"
                         "CREATE TABLE old_tally (aria TEXT NOT NULL, score INTEGER NOT NULL, n INTEGER NOT NULL,"
                         " PRIMARY KEY (aria, score));"
                         "INSERT INTO old_tally SELECT aria, score, n FROM aria_tally;"
                         "DROP TABLE aria_tally;"
                         "ALTER TABLE old_tally RENAME TO aria_tally;"
                         "DELETE FROM schema_migrations WHERE version > 2;"
                         "COMMIT;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  Start({"--db", Db()});
  // The scores are now 300, 200, 200 and 100. One is higher, so Jiro is number 2 of 4; without the
  // 200 from the UK he is number 2 of 3 in Japan.
  EXPECT_EQ(SendScore("Japan", "Jiro", 1, 200),
            "Your score of 200 is number 2 of 4 overall.\nIt is number 2 of 3 in Japan.\n"
            "It is your first registered score, and so your personal best.\r\n");
  EXPECT_EQ(m_server->Stop(SIGTERM), 0);
  ASSERT_EQ(sqlite3_open((m_dir / "s.sqlite").c_str(), &db), SQLITE_OK);
  std::string schema;
  // SQLite calls the function once per row with the column texts, and returning 0 lets it go on.
  // The stored CREATE statement ends up in schema.
  sqlite3_exec(
      db, "SELECT sql FROM sqlite_master WHERE name = 'aria_tally'",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) = values[0] ? values[0] : "";
        return 0;
      },
      &schema, nullptr);
  sqlite3_close(db);
  // The table made by hand above lacks this clause, so finding it proves that the start rebuilt
  // the table.
  EXPECT_NE(schema.find("WITHOUT ROWID"), std::string::npos) << schema;
}

// Two server processes on one PostgreSQL database, registrations arriving
// at both at once: every answer must fit one order of all registrations,
// in which each saw exactly the ones before it.
TEST(ServerPostgresTest, RanksFitOneSerialOrderAcrossProcesses) {
  // Declared before both processes and so destroyed after them, which lets the database be dropped
  // once they are gone.
  TestDatabase db("postgresql");
  if (!db.Available()) GTEST_SKIP() << "no PostgreSQL cluster (ZC_TEST_POSTGRES_URL); tools/test.sh starts one";
  ScoredProcess first({"--db", db.Url(), "--rate-limit", "0"});
  ScoredProcess second({"--db", db.Url(), "--rate-limit", "0"});
  ASSERT_TRUE(first.Started() && second.Started());
  struct Answer {
    long long score = 0, rank = 0, total = 0;
  };
  constexpr int kThreads = 8, kEach = 40;
  // Sized in advance, with one slot per registration. Each thread writes only the slots from t *
  // kEach on, forty of them, so no lock is needed.
  std::vector<Answer> answers(kThreads * kEach);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const int n = t * kEach + i;
        // Gives multiples of ten from 10 to 500. 7919 shares no factor with 50, so fifty numbers
        // in a row hit each value once, and 320 registrations produce many equal scores.
        const int score = ((n * 7919) % 50 + 1) * 10;
        // Odd numbers go to the first process and even ones to the second, so every thread uses
        // both in turn.
        const int port = (n % 2 ? first : second).Port();
        const std::string body = BodyOf(RawGet(port, "/game/zorvex/GameSet.asp?aria=Japan&name=p" + std::to_string(n) +
                                                         "&mode=0&level=1&score=" + std::to_string(score)));
        Answer& a = answers[static_cast<size_t>(n)];
        a.score = score;
        // Reads the first such phrase, the overall rank. If it is missing, min turns npos into the
        // end of the text, nothing is read, and the total of 0 makes the check below fail.
        std::sscanf(body.c_str() + std::min(body.size(), body.find("is number")), "is number %lld of %lld", &a.rank,
                    &a.total);
      }
    });
  }
  for (auto& t : threads) t.join();
  // The total in an answer counts the registration itself, so sorting by it restores the order in
  // which the store took them.
  std::sort(answers.begin(), answers.end(), [](const Answer& a, const Answer& b) { return a.total < b.total; });
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    // Totals must run 1, 2, 3 and so on. A number given twice would mean that two registrations
    // did not see each other, and a gap that one was lost.
    ASSERT_EQ(answers[i].total, static_cast<long long>(i + 1)) << "each total is given once, in one order";
    long long higher = 0;
    // Counts the strictly higher scores among the earlier registrations only, so equal ones do not
    // push a rank down. With 300, 200 and then 200 again, the third has one above it and must have
    // been told rank 2.
    for (size_t j = 0; j < i; ++j) higher += answers[j].score > answers[i].score;
    EXPECT_EQ(answers[i].rank, higher + 1);
  }
}

}  // namespace
