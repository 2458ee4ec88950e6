/*
 * Exercises score registration from the helper that builds the request address up to the text a
 * message box shows. The code under test takes its server from the environment, so a
 * ScopedServerSetting has to stand before each call that needs one. Tests on the SendScoreServer
 * fixture choose a reply through mode, call SendScore, and then look at the query the handler left
 * in params. The page-cutting and text-repair cases need no server and work on strings alone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "http/PageLineReader.h"
#include "platform/Message.h"
#include "score/SendScore.h"
#include "platform/Speech.h"
#include "tests/http/TestServers.h"

namespace {

// Changes the variable for one scope and puts the earlier state back, so no test leaves its server
// behind for the next. A nullptr means unset, which is a different state from an empty string.
class ScopedServerSetting {
 public:
  explicit ScopedServerSetting(const char* value) {
    // The old value is copied before setenv or unsetenv runs, because either may invalidate the
    // pointer that getenv returned.
    if (const char* old = std::getenv("ZORVEX_SCORE_SERVER")) m_old = old;
    if (value) {
      setenv("ZORVEX_SCORE_SERVER", value, 1);
    } else {
      unsetenv("ZORVEX_SCORE_SERVER");
    }
  }
  ~ScopedServerSetting() {
    if (m_old) {
      setenv("ZORVEX_SCORE_SERVER", m_old->c_str(), 1);
    } else {
      unsetenv("ZORVEX_SCORE_SERVER");
    }
  }

 private:
  // Empty when the variable did not exist before, so the destructor can tell "unset" from "set to
  // an empty string".
  std::optional<std::string> m_old;
};

TEST(ScoreServer, BaseComesFromTheSettingWithoutTrailingSlash) {
  struct Case {
    const char* value;
    std::string base;
  };
  const std::vector<Case> cases = {
      {nullptr, ZC_SCORE_SERVER_DEFAULT},
      {"", ZC_SCORE_SERVER_DEFAULT},
      {"http://scores.test", "http://scores.test"},
      {"http://scores.test/", "http://scores.test"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.value ? tc.value : "(unset)");
    // Built inside the loop, so one case's setting is undone before the next is made.
    ScopedServerSetting setting(tc.value);
    EXPECT_EQ(ScoreServerBase(), tc.base);
  }
}

TEST(ScoreServer, RequestUrlEncodesAreaAndNameByteByByte) {
  ScopedServerSetting setting("http://scores.test");
  struct Case {
    std::string aria, name;
    int level, score;
    std::string query;
  };
  // Letters, digits and - . _ ~ stay as they are; the other bytes turn into % and two capital hex
  // digits. A space gives %20 rather than +, and ë, the bytes C3 AB, gives %C3%AB. A negative
  // score is passed on unchanged.
  const std::vector<Case> cases = {
      {"Japan", "Taro", 1, 990, "aria=Japan&name=Taro&mode=0&level=1&score=990"},
      {"Secret", "A&B=C d", 0, 10, "aria=Secret&name=A%26B%3DC%20d&mode=0&level=0&score=10"},
      {"Saint kitts and Nevis", "Zo\xC3\xAB", 1, 5,
       "aria=Saint%20kitts%20and%20Nevis&name=Zo%C3%AB&mode=0&level=1&score=5"},
      {"Japan", "太郎", 1, 5, "aria=Japan&name=%E5%A4%AA%E9%83%8E&mode=0&level=1&score=5"},
      {"", "a-b_c.d~e+/?#%", 1, -5, "aria=&name=a-b_c.d~e%2B%2F%3F%23%25&mode=0&level=1&score=-5"},
      {"", "", 0, 0, "aria=&name=&mode=0&level=0&score=0"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(BuildScoreUrl(tc.aria, tc.name, tc.level, tc.score),
              "http://scores.test/game/zorvex/GameSet.asp?" + tc.query);
  }
}

TEST(ScoreAnswer, TextBetweenTheMarkersIsCutOut) {
  // Takes the lines by value so that it can add the same ending to each; the expected answers then
  // show that ending being replaced by a single \r\n.
  auto page = [](std::vector<std::string> body) {
    for (auto& line : body) line += "\n\r\n";
    return body;
  };
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string answer;
  };
  // A marker counts only with something before it on its line. Lines are trimmed, blank ones
  // dropped, and <P> becomes \n, so "  Thank you<P>  " gives "Thank you\n" plus the closing \r\n.
  // When no text is left the answer is "Err".
  const std::vector<Case> cases = {
      {"message with a paragraph tag", page({"x DATA_START", "  Thank you<P>  ", "", "x DATA_END"}), "Thank you\n\r\n"},
      {"marker at the start of its line is no marker", page({"DATA_START", "hello", "x DATA_END"}), "Err"},
      {"nothing after the end marker is read", page({"x DATA_START", "one", "x DATA_END", "x DATA_START", "two"}),
       "one\r\n"},
      {"end before start", page({"x DATA_END", "x DATA_START", "one"}), "Err"},
      {"only blank lines inside", page({"<!-- DATA_START -->", " \t ", "", "<!-- DATA_END -->"}), "Err"},
      {"no markers at all", page({"<html>", "<p>Not Found</p>"}), "Err"},
      {"empty page", {}, "Err"},
      {"second start inside is skipped", page({"x DATA_START", "a", "y DATA_START", "b", "x DATA_END"}), "a\r\nb\r\n"},
      {"both markers on one line start", page({"x DATA_START DATA_END", "a", "x DATA_END"}), "a\r\n"},
      {"only the capital tag is a paragraph", page({"x DATA_START", "a<P>b<P><p>c", "x DATA_END"}), "a\nb\n<p>c\r\n"},
      {"double-byte text kept whole", page({"x DATA_START", "\t日本 一位 ", "x DATA_END"}), "日本 一位\r\n"},
      {"no end marker", page({"x DATA_START", "rank 3"}), "rank 3\r\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(ScoreAnswerFromPage(tc.lines), tc.answer);
  }
}

class SendScoreServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda reads mode when a request arrives, not at set-up, so a test may change it between
    // sends. A mode other than the three named ones gets kAnswer.
    server.svr.Get("/game/zorvex/GameSet.asp", [this](const httplib::Request& q, httplib::Response& r) {
      params = q.params;
      if (mode == "404") {
        r.status = 404;
        r.set_content("<html><body>Not Found</body></html>\n", "text/html");
      } else if (mode == "huge") {
        r.set_content("x DATA_START\n" + std::string(1000000, 'w') + "\nx DATA_END\n", "text/html");
      } else if (mode == "redirect") {
        // The second address does not record its query, so params still holds the first request's
        // values after the redirect was followed.
        r.status = 302;
        r.set_header("Location", "/game/zorvex/Thanks.asp");
      } else {
        r.set_content(kAnswer, "text/html");
      }
    });
    server.svr.Get("/game/zorvex/Thanks.asp",
                   [](const httplib::Request&, httplib::Response& r) { r.set_content(kAnswer, "text/html"); });
    server.Start();
  }

  static constexpr const char* kAnswer =
      "<html>\r\n<!-- DATA_START -->\r\n  Registered.<P>  \r\n Rank 3 \r\n<!-- DATA_END -->\r\n</html>\r\n";
  zctest::HttpServer server;
  std::string mode;
  httplib::Params params;
};

TEST_F(SendScoreServer, SendsTheScoreAndShowsTheAnswer) {
  struct Case {
    const char* mode;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"answer", "Registered.\n\r\nRank 3\r\n"},
      {"redirect", "Registered.\n\r\nRank 3\r\n"},
      {"404", "Err"},
  };
  ScopedServerSetting setting(server.Base().c_str());
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.mode);
    mode = tc.mode;
    // Without this, a request that never arrived could pass on the values of the case before.
    params.clear();
    EXPECT_EQ(SendScore("Saint kitts and Nevis", "A&B=C d 太郎", 1, 990), tc.answer);
    // The name arrives as one value, however many marks it holds.
    const httplib::Params expected = {
        {"aria", "Saint kitts and Nevis"}, {"name", "A&B=C d 太郎"}, {"mode", "0"}, {"level", "1"}, {"score", "990"}};
    EXPECT_EQ(params, expected);
  }
  const auto log = server.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].version, "HTTP/1.0");
  EXPECT_FALSE(log[0].headers.count("Referer"));
}

TEST_F(SendScoreServer, UnreachableServerGivesErr) {
  // The port is read while the server still runs; after Stop nothing listens there.
  const int port = server.Port();
  server.Stop();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  ScopedServerSetting setting(base.c_str());
  EXPECT_EQ(SendScore("Japan", "Taro", 1, 10), "Err");
}

}  // namespace

namespace {

TEST(ScoreAnswer, MessageBoxGetsValidText) {
  struct Case {
    const char* name;
    std::string answer, shown;
  };
  // Valid UTF-8 passes unchanged. Otherwise the high bytes are read as Latin-1: E9 becomes C3 A9,
  // and the cut-off pair E6 97 becomes C3 A6 C2 97.
  const std::vector<Case> cases = {
      {"ordinary answer", "Registered.\n\r\nRank 3\r\n", "Registered.\n\r\nRank 3\r\n"},
      {"Latin-1 answer", "Caf\xE9 \xA9\r\n", "Caf\xC3\xA9 \xC2\xA9\r\n"},
      {"a broken sequence", "\xE6\x97 ok\r\n", "\xC3\xA6\xC2\x97 ok\r\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(AnswerForMessageBox(tc.answer), tc.shown);
  }
}

TEST_F(SendScoreServer, HugeAnswerLineIsCutForTheMessageBox) {
  mode = "huge";
  ScopedServerSetting setting(server.Base().c_str());
  plat::MessageCapture shown;
  speech::SpeechCapture said;
  plat::MessageBox(SendScore("Japan", "Taro", 1, 10));
  ASSERT_EQ(shown.messages.size(), 1u);
  // The line reader hands the line on in pieces of kLineBuffer - 1 bytes.
  const size_t pieces = (1000000 + PageLineReader::kLineBuffer - 2) / (PageLineReader::kLineBuffer - 1);
  // The division above rounds up, so a last, partly filled piece counts too. The first piece is
  // shown, cut to 2000 bytes with an ellipsis, and the others are only counted.
  EXPECT_EQ(shown.messages[0].text,
            std::string(2000, 'w') + "\xE2\x80\xA6\r\nand " + std::to_string(pieces - 1) + " more lines");
  ASSERT_FALSE(said.Texts().empty());
  EXPECT_EQ(said.Texts()[0], shown.messages[0].text);
}

}  // namespace
