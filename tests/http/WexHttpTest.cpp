/*
 * Drives CWexHttpConnect::GetHttpPage and PageLineReader from outside, against servers on the
 * loopback address. Most tests walk a table of cases: a fresh fetch object gets its limits through
 * public fields, makes one call, and then its result, error text, flags, URLs and page lines are
 * compared with the row. Result 0 is a page that was read, 1 a URL with nothing in it, 2 a fetch
 * that failed or was cut short. RawServer scripts send exact bytes or silence, while HttpServer
 * routes requests and logs them. Fixture tests share one server between their cases, so they
 * compare only the log entries added since the last case.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/PageLineReader.h"
#include "http/WexHttp.h"
#include "platform/Message.h"
#include "tests/http/TestServers.h"

namespace {

using zctest::HttpServer;
using zctest::RawResponse;
using zctest::RawServer;

// The three values build on each other: kPlain is kFresh with 0x80000000 added, and kSecure is
// kPlain with 0x00800000 added. A fetch that fails before it has an http or https address leaves
// kFresh in place, so the flags also show how far a fetch got.
constexpr DWORD kFresh = 0x20200000;
constexpr DWORD kPlain = 0xA0200000;
constexpr DWORD kSecure = 0xA0A00000;

// A port on 127.0.0.1 where nobody listens.
int ClosedPort() {
  // Port 0, left by the zeroed address, makes the kernel pick a free port at bind. getsockname
  // reads the choice back, and closing the socket leaves nobody there, so a connect to it is
  // refused at once instead of running into a time limit.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // getsockname reads this as the room available and writes back the size used, so it has to hold
  // the full size before the call.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The port is part of this line, while m_strFinalUrl and the error texts are expected without one.
std::string Host(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// Installs a credentials prompt for the lifetime of the guard and counts
// what it was asked.
class ScopedPrompt {
 public:
  // The handler keeps a pointer to this guard, so the guard has to stay alive, and in the same
  // place, for as long as a fetch may ask. The answer is copied into the handler and is the same
  // for each question.
  explicit ScopedPrompt(plat::Credentials answer) {
    m_previous = plat::SetCredentialsHandler([this, answer](const std::string& where) {
      asked.push_back(where);
      return answer;
    });
  }
  // Puts back whatever handler was there before, so guards that are nested must end in the reverse
  // order of their creation, as scoped objects do.
  ~ScopedPrompt() { plat::SetCredentialsHandler(std::move(m_previous)); }
  std::vector<std::string> asked;

 private:
  plat::CredentialsHandler m_previous;
};

// Other tests lean on these defaults without setting them. The limit tests, for example, expect
// texts that name 1 MiB and 64 KiB.
TEST(WexHttpConnect, FreshObjectHasOnlyTheDefaultFlags) {
  CWexHttpConnect c;
  EXPECT_EQ(c.m_dwRequestFlags, kFresh);
  EXPECT_FALSE(c.m_bBrowserAgent);
  for (const std::string* s : {&c.m_strRequestHeaders, &c.m_strErrorMessage, &c.m_strFragment, &c.m_strAgent,
                               &c.m_strRequestedUrl, &c.m_strFinalUrl})
    EXPECT_TRUE(s->empty());
  EXPECT_TRUE(c.m_arrPageLines.empty());
  EXPECT_EQ(c.m_nConnectTimeoutSec, 15);
  EXPECT_EQ(c.m_nSilenceTimeoutSec, 30);
  EXPECT_EQ(c.m_nTotalTimeoutSec, 60);
  // 1u << 20 is 1,048,576 bytes, and 64u << 10 below is 65,536.
  EXPECT_EQ(c.m_nMaxBodyBytes, 1u << 20);
  EXPECT_EQ(c.m_nMaxElementBytes, 64u << 10);
}

// The request on the wire: request line, Host (the layer's), then our block
// byte for byte, nothing added, and the form body.
TEST(WexHttpWire, RequestGoesOutExactlyAsBuilt) {
  struct Case {
    const char* name;
    std::string path, post, referer;
    bool browser;
    std::string requestLine, block;
  };
  // The blank before each line break is part of the expected bytes. Content-Length is the one
  // header in the block without it.
  const std::string accept = "Accept: text/*,*/* \r\n";
  const std::string lang = "Accept-Language: ja \r\n";
  const std::string agent = "User-Agent: WexConnect \r\n";
  const std::string conn = "Connection: Keep-Alive \r\n";
  const std::string browserAgent =
      "User-Agent: Mozilla/4.0+(compatible;+MSIE+7.0;+Windows+NT+5.1;+.NET+CLR+2.0.50727;+InfoPath.2;+.NET+CLR+3.0."
      "04506.648;+.NET+CLR+3.5.21022;+.NET+CLR+1.1.4322) \r\n";
  // Order matters as much as content: Referer stands between Accept and Accept-Language, and
  // Content-Type comes before User-Agent. Content-Length is 3 for the body a=1. In the line break
  // case only the CR and LF vanish, so the rest stays inside the Referer value and starts no
  // header of its own.
  const std::vector<Case> cases = {
      {"get", "/game/zorvex/GameSet.asp?aria=Japan&name=A%26B&mode=0&level=1&score=990", "", "", false,
       "GET /game/zorvex/GameSet.asp?aria=Japan&name=A%26B&mode=0&level=1&score=990 HTTP/1.0\r\n",
       accept + lang + agent + conn + "\r\n"},
      {"post", "/form", "a=1", "", false, "POST /form HTTP/1.0\r\n",
       accept + lang + "Content-Type: application/x-www-form-urlencoded \r\n" + agent + conn +
           "Content-Length: 3\r\n\r\n"},
      {"referer", "/r", "", "http://example.test/from", false, "GET /r HTTP/1.0\r\n",
       accept + "Referer: http://example.test/from \r\n" + lang + agent + conn + "\r\n"},
      {"referer with a line break cannot add a header", "/r", "", "http://x/\r\nX-Evil: 1", false,
       "GET /r HTTP/1.0\r\n", accept + "Referer: http://x/X-Evil: 1 \r\n" + lang + agent + conn + "\r\n"},
      {"browser agent", "/b", "", "", true, "GET /b HTTP/1.0\r\n", accept + lang + browserAgent + conn + "\r\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new server for each case keeps Requests() down to the one request that this case made.
    RawServer server([](RawServer::Conn& c) { c.Send(RawResponse("200 OK", "ok\n")); });
    CWexHttpConnect c;
    c.m_bBrowserAgent = tc.browser;
    ASSERT_EQ(c.GetHttpPage(server.Url(tc.path), tc.post, tc.referer), 0) << c.m_strErrorMessage;
    EXPECT_EQ(c.m_strRequestHeaders, tc.block);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The block already ends with the empty line that closes the headers, so the form body follows
    // it directly. The Host line is seen on the wire but is not in m_strRequestHeaders.
    EXPECT_EQ(requests[0], tc.requestLine + Host(server.Port()) + tc.block + tc.post);
    // Each page line keeps its own line feed and gets a CR LF after it, so the body ok\n becomes
    // ok\n\r\n.
    EXPECT_EQ(c.m_arrPageLines, std::vector<std::string>{"ok\n\r\n"});
  }
}

TEST(WexHttpUrl, UrlIsCleanedSplitAndRequestedAsWritten) {
  struct Case {
    const char* name;
    std::string userinfo;  // before 127.0.0.1
    std::string tail;      // after http://...127.0.0.1:port
    // An empty requested means that m_strRequestedUrl is not checked for that case. An empty
    // fragment is checked and must really be empty.
    std::string target, fragment, requested;
  };
  const std::vector<Case> cases = {
      {"line breaks removed", "", "/p\r\n?q=1\n", "/p?q=1", "", "/p?q=1"},
      {"fragment kept apart", "", "/p?q=1#top", "/p?q=1", "top", "/p?q=1#top"},
      {"query as written", "", "/a?x=%41%42&y=/z&n=%E3%81%82", "/a?x=%41%42&y=/z&n=%E3%81%82", "", ""},
      {"blank in the path escaped", "", "/a b/c", "/a%20b/c", "", ""},
      {"no path", "", "", "/", "", ""},
      {"query without path", "", "?q=1", "/?q=1", "", ""},
      {"user in the URL is not sent", "player:secret@", "/p", "/p", "", ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawServer server([](RawServer::Conn& c) { c.Send(RawResponse("200 OK", "ok")); });
    // Put together by hand because the user part has to go between the scheme and the host. For
    // the first case the tail /p\r\n?q=1\n must reach the server as /p?q=1.
    const std::string url = "http://" + tc.userinfo + "127.0.0.1:" + std::to_string(server.Port()) + tc.tail;
    CWexHttpConnect c;
    ASSERT_EQ(c.GetHttpPage(url, "", ""), 0) << c.m_strErrorMessage;
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET " + tc.target + " HTTP/1.0");
    EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);
    EXPECT_EQ(c.m_strFragment, tc.fragment);
    if (!tc.requested.empty()) {
      EXPECT_EQ(c.m_strRequestedUrl, "http://127.0.0.1:" + std::to_string(server.Port()) + tc.requested);
    }
    // The final URL carries neither port, user part nor fragment, only the host and the target as
    // it was sent, so a blank in the path shows up here as %20 too.
    EXPECT_EQ(c.m_strFinalUrl, "http://127.0.0.1" + tc.target);
    EXPECT_EQ(c.m_dwRequestFlags, kPlain);
  }
}

TEST(WexHttpUrl, FailuresGiveTheirCodeTextAndFinalUrl) {
  const int closed = ClosedPort();
  struct Case {
    const char* name;
    std::string url;
    int result;
    // For result 1 this is the whole text. For result 2 it is the address without scheme and port,
    // then a line break, which leaves just the line break when no address could be taken from the
    // URL.
    std::string errorStart;  // what m_strErrorMessage begins with
    std::string finalUrl;
    DWORD flags;
  };
  const std::vector<Case> cases = {
      {"no url", "", 1, "URLが指定されていません。", "(untouched)", kFresh},
      {"only a line break", "\r\n", 1, "URLが指定されていません。", "(untouched)", kFresh},
      {"only a fragment", "#top", 2, "\r\n", "", kFresh},
      {"other scheme", "ftp://127.0.0.1/x", 2, "\r\n", "", kFresh},
      {"nobody listening", "http://127.0.0.1:" + std::to_string(closed) + "/p?q=1", 2, "127.0.0.1/p?q=1\r\n",
       "http://127.0.0.1/p?q=1", kPlain},
      {"secure scheme in capitals", "HTTPS://127.0.0.1:" + std::to_string(closed) + "/s", 2, "127.0.0.1/s\r\n",
       "http://127.0.0.1/s", kSecure},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CWexHttpConnect c;
    c.m_strFinalUrl = "(untouched)";
    c.m_arrPageLines = {"kept\n\r\n"};
    // A final URL left by an earlier fetch must not leak into this one's.
    if (tc.result == 2) c.m_strFinalUrl = "http://earlier.example/old";
    EXPECT_EQ(c.GetHttpPage(tc.url, "", ""), tc.result);
    if (tc.result == 1) {
      EXPECT_EQ(c.m_strErrorMessage, tc.errorStart);
    } else {
      // The layer's own words follow the line break.
      EXPECT_EQ(c.m_strErrorMessage.rfind(tc.errorStart, 0), 0u) << c.m_strErrorMessage;
      // The wording after the line break is not compared, but there must be some, or the user
      // would see an address without a reason.
      EXPECT_GT(c.m_strErrorMessage.size(), tc.errorStart.size());
    }
    EXPECT_EQ(c.m_strFinalUrl, tc.finalUrl);
    EXPECT_EQ(c.m_dwRequestFlags, tc.flags);
    // A fetch that fails before any body arrives leaves the caller's earlier page lines as they
    // were.
    EXPECT_EQ(c.m_arrPageLines, std::vector<std::string>{"kept\n\r\n"});
  }
}

// The body is cut into lines whatever size the pieces arrive in.
TEST(WexPageLineReader, CutsJoinsAndSplitsLines) {
  // A piece holds at most 10229 characters, line feed included. So 10228 characters and their line
  // feed just fit, while 10229 fill the piece and push the line feed into a line of its own.
  const std::string x10228(10228, 'x');
  const std::string x10229(10229, 'x');
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> lines;
  };
  // A line stays open when its last < has no > after it, and the next line is then joined to it.
  // Only the newest line is looked at: in <a\nb\nc> the line b has no open tag itself, so <a\nb
  // goes out although the tag has not closed. Carriage returns are dropped before anything is
  // counted. The 25000 characters come out as 10229, 10229 and 4542.
  const std::vector<Case> cases = {
      {"plain line", "abc\n", {"abc\n\r\n"}},
      {"carriage returns dropped", "l1\r\nl2\r\n", {"l1\n\r\n", "l2\n\r\n"}},
      {"empty body", "", {}},
      {"empty lines", "\n\n", {"\n\r\n", "\n\r\n"}},
      {"open tag joined", "x<a\nhref>\ny\n", {"x<a\nhref>\n\r\n", "y\n\r\n"}},
      {"tag closed on its line", "<b>text</b>", {"<b>text</b>\r\n"}},
      {"body ends inside a tag", "a<b", {"a<b\r\n"}},
      {"open after a close", "a>b<c\nd\ne\n", {"a>b<c\nd\n\r\n", "e\n\r\n"}},
      {"held until a line without an open tag", "<a\nb\nc>\n", {"<a\nb\n\r\n", "c>\n\r\n"}},
      {"longest line fits", x10228 + "\n", {x10228 + "\n\r\n"}},
      {"one more and the line feed comes alone", x10229 + "\n", {x10229 + "\r\n", "\n\r\n"}},
      {"carriage return does not take room", x10228 + "\r\n", {x10228 + "\n\r\n"}},
      {"long line in pieces",
       std::string(25000, 'x'),
       {x10229 + "\r\n", x10229 + "\r\n", std::string(25000 - 2 * 10229, 'x') + "\r\n"}},
      {"piece with an open tag is held", "<" + x10228 + ">\n", {"<" + x10228 + ">\n\r\n"}},
  };
  for (const Case& tc : cases) {
    // Pieces of one byte put a boundary between every two characters, so state must survive from
    // one Feed to the next. The last size exceeds the body, which gives a single Feed and keeps
    // the step above zero even for the empty body.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{4096}, tc.body.size() + 1}) {
      SCOPED_TRACE(std::string(tc.name) + ", pieces of " + std::to_string(chunk));
      std::vector<std::string> lines;
      PageLineReader reader(lines);
      for (size_t pos = 0; pos < tc.body.size(); pos += chunk)
        reader.Feed(tc.body.data() + pos, std::min(chunk, tc.body.size() - pos));
      // Finish hands over text that has no line feed yet, such as a<b, or a held piece whose tag
      // never closed. With nothing pending it adds no line.
      reader.Finish();
      EXPECT_EQ(lines, tc.lines);
    }
  }
}

// Two servers, so that a redirect can lead to another port. GoogleTest builds a new fixture for
// each test, so both logs start empty there, but they grow over the cases within a test.
class WexHttpRedirect : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server.svr;
    s.Get("/rel", [](const httplib::Request&, httplib::Response& r) { Redirect(r, 302, "/next"); });
    s.Get("/next", [](const httplib::Request&, httplib::Response& r) { r.set_content("next page\n", "text/plain"); });
    s.Get("/dir/start", [](const httplib::Request&, httplib::Response& r) { Redirect(r, 302, "other.asp?p=2"); });
    s.Get("/dir/other.asp", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content("other " + q.get_param_value("p") + "\n", "text/plain");
    });
    // The address of the second server is worked out when the request arrives, because its port is
    // not known before Start, further down.
    s.Get("/abs", [this](const httplib::Request&, httplib::Response& r) { Redirect(r, 301, far.Url("/far")); });
    // Each hop sends a redirect and a body with its own number, so the page text shows at which
    // hop the client stopped following.
    s.Get(R"(/chain/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
      const int n = std::stoi(q.matches[1]);
      Redirect(r, 302, "/chain/" + std::to_string(n + 1));
      r.set_content("hop " + std::to_string(n) + "\n", "text/plain");
    });
    s.Post("/post-see", [](const httplib::Request&, httplib::Response& r) { Redirect(r, 303, "/after"); });
    s.Get("/after", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content("after " + q.method + "\n", "text/plain");
    });
    s.Get("/nowhere", [](const httplib::Request&, httplib::Response& r) {
      r.status = 302;
      r.set_content("moved, but not said where\n", "text/plain");
    });
    // The second line closes its <p> before the line feed, so it is not joined with the third.
    s.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
      r.status = 404;
      r.set_content("<html>\n<p>Not\nFound</p>\n", "text/html");
    });
    s.Get("/cookie", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Set-Cookie", "session=42; Path=/");
      Redirect(r, 302, "/echo-cookie");
    });
    s.Get("/echo-cookie", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content("cookie " + q.get_header_value("Cookie") + "\n", "text/plain");
    });
    s.Get("/long", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(std::string(12000, 'y') + "\r\n", "text/plain");
    });
    far.svr.Get("/far", [](const httplib::Request&, httplib::Response& r) { r.set_content("far\n", "text/plain"); });
    server.Start();
    far.Start();
  }

  // Sets only the status and the Location header. A handler may still add a body afterwards, as
  // the chain does.
  static void Redirect(httplib::Response& r, int status, const std::string& to) {
    r.status = status;
    r.set_header("Location", to);
  }

  HttpServer server;
  HttpServer far;
};

// From /chain/1 five redirects are followed, to /chain/2 up to /chain/6. The sixth answer is a
// redirect as well, but its body is read as the page, so the result is 0 and the line is hop 6.
TEST_F(WexHttpRedirect, FollowsAtMostFiveAndReadsTheLastAnswer) {
  struct Case {
    const char* name;
    std::string path, post;
    std::vector<std::string> lines;
    std::string finalObject;
    // Requests to the second server are not in this log, which is why the /abs case lists only its
    // first target.
    std::vector<std::string> targets;  // what this server saw, in order
  };
  const std::vector<Case> cases = {
      {"relative with slash", "/rel", "", {"next page\n\r\n"}, "/next", {"/rel", "/next"}},
      // clang-format off
      {"relative to the folder", "/dir/start", "", {"other 2\n\r\n"}, "/dir/other.asp?p=2",
       {"/dir/start", "/dir/other.asp?p=2"}},
      {"absolute to another server", "/abs", "", {"far\n\r\n"}, "/far", {"/abs"}},
      {"six in a row: the sixth is the page", "/chain/1", "", {"hop 6\n\r\n"}, "/chain/6",
       {"/chain/1", "/chain/2", "/chain/3", "/chain/4", "/chain/5", "/chain/6"}},
      {"post then see other", "/post-see", "a=1", {"after GET\n\r\n"}, "/after", {"/post-see", "/after"}},
      {"redirect without a location is the page", "/nowhere", "", {"moved, but not said where\n\r\n"}, "/nowhere",
       {"/nowhere"}},
      {"error pages are pages", "/missing", "", {"<html>\n\r\n", "<p>Not\n\r\n", "Found</p>\n\r\n"}, "/missing",
       {"/missing"}},
      {"cookie set by a redirect is sent on", "/cookie", "", {"cookie session=42\n\r\n"}, "/echo-cookie",
       {"/cookie", "/echo-cookie"}},
      {"line over the buffer", "/long", "", {std::string(10229, 'y') + "\r\n", std::string(12000 - 10229, 'y') + "\n\r\n"},
       "/long", {"/long"}},
      // clang-format on
  };
  // Number of log entries that earlier cases have made. Everything from this index on belongs to
  // the current case, so it must be moved forward at the end of each round.
  size_t seen = 0;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CWexHttpConnect c;
    ASSERT_EQ(c.GetHttpPage(server.Url(tc.path), tc.post, ""), 0) << c.m_strErrorMessage;
    EXPECT_EQ(c.m_arrPageLines, tc.lines);
    EXPECT_EQ(c.m_strFinalUrl, "http://127.0.0.1" + tc.finalObject);
    const auto log = server.Log();
    std::vector<std::string> targets;
    for (size_t i = seen; i < log.size(); ++i) targets.push_back(log[i].target);
    EXPECT_EQ(targets, tc.targets);
    for (size_t i = seen; i < log.size(); ++i) EXPECT_EQ(log[i].version, "HTTP/1.0");
    if (!tc.post.empty()) {
      // The request after the redirect is a GET with no body and no body
      // headers (a Content-Length without a body would stall the server).
      ASSERT_EQ(log.size(), seen + 2);
      EXPECT_EQ(log[seen].method, "POST");
      EXPECT_EQ(log[seen + 1].method, "GET");
      EXPECT_FALSE(log[seen + 1].headers.count("Content-Length"));
      EXPECT_FALSE(log[seen + 1].headers.count("Content-Type"));
    }
    seen = log.size();
  }
}

TEST_F(WexHttpRedirect, AbsoluteLocationSwitchesTheScheme) {
  server.svr.Get("/to-secure", [this](const httplib::Request&, httplib::Response& r) {
    // The secure scheme on a plain port: the switch is made, the handshake
    // then fails.
    Redirect(r, 302, "https://127.0.0.1:" + std::to_string(far.Port()) + "/s");
  });
  CWexHttpConnect c;
  EXPECT_EQ(c.GetHttpPage(server.Url("/to-secure"), "", ""), 2);
  EXPECT_EQ(c.m_dwRequestFlags, kSecure);
  // The failure happens at the second address, yet the text names the one that was first asked
  // for.
  EXPECT_EQ(c.m_strErrorMessage.rfind("127.0.0.1/to-secure\r\n", 0), 0u) << c.m_strErrorMessage;
}

class WexHttpAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server.svr;
    // Anything but the one expected header, a missing one included, gets the 401 with a readable
    // body, so a refused login still yields a page line to compare.
    s.Get("/auth", [](const httplib::Request& q, httplib::Response& r) {
      // "player:s3cret" in Basic form
      if (q.get_header_value("Authorization") == "Basic cGxheWVyOnMzY3JldA==") {
        r.set_content("welcome\n", "text/plain");
      } else {
        r.status = 401;
        r.set_header("WWW-Authenticate", "Basic realm=\"scores\"");
        r.set_content("denied\n", "text/plain");
      }
    });
    // Accepts any Authorization header, because this route is there to show what the request after
    // the redirect carries, not whether a password is right.
    s.Get("/auth-then-move", [](const httplib::Request& q, httplib::Response& r) {
      if (q.has_header("Authorization")) {
        r.status = 302;
        r.set_header("Location", "/moved");
      } else {
        r.status = 401;
        r.set_header("WWW-Authenticate", "Basic realm=\"scores\"");
      }
    });
    s.Get("/moved", [](const httplib::Request&, httplib::Response& r) { r.set_content("moved\n", "text/plain"); });
    s.Get("/to-auth", [](const httplib::Request&, httplib::Response& r) {
      r.status = 302;
      r.set_header("Location", "/auth");
    });
    server.Start();
  }
  HttpServer server;
};

// All three answers lead to exactly two requests. A wrong password is not asked for again, and a
// cancelled prompt also repeats the request, but without an Authorization header. In both cases
// the second 401 is read as the page, with result 0.
TEST_F(WexHttpAuth, AsksOnceAndSendsWhatWasEntered) {
  struct Case {
    const char* name;
    plat::Credentials answer;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"right password", {true, "player", "s3cret"}, "welcome\n\r\n"},
      {"wrong password", {true, "player", "wrong-pw"}, "denied\n\r\n"},
      {"cancelled", {false, "", ""}, "denied\n\r\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const size_t before = server.Log().size();
    ScopedPrompt prompt(tc.answer);
    CWexHttpConnect c;
    ASSERT_EQ(c.GetHttpPage(server.Url("/auth?x=1"), "", ""), 0) << c.m_strErrorMessage;
    // The prompt is given host and path only. The port and the query ?x=1 are left out.
    EXPECT_EQ(prompt.asked, std::vector<std::string>{"127.0.0.1/auth"});
    EXPECT_EQ(c.m_arrPageLines, std::vector<std::string>{tc.line});
    const auto log = server.Log();
    ASSERT_EQ(log.size(), before + 2);
    EXPECT_FALSE(log[before].headers.count("Authorization"));
    EXPECT_EQ(log[before + 1].headers.count("Authorization"), tc.answer.ok ? 1u : 0u);
    for (const std::string* s :
         {&c.m_strErrorMessage, &c.m_strFinalUrl, &c.m_strRequestHeaders, &c.m_strRequestedUrl}) {
      // An empty string is found at position 0 of any text, so the search would fail for the
      // cancelled case, which has no password to look for.
      if (!tc.answer.password.empty()) {
        EXPECT_EQ(s->find(tc.answer.password), std::string::npos);
      }
    }
  }
}

TEST_F(WexHttpAuth, CredentialsGoOnlyToTheRequestThatAskedForThem) {
  {
    ScopedPrompt prompt({true, "player", "s3cret"});
    CWexHttpConnect c;
    ASSERT_EQ(c.GetHttpPage(server.Url("/auth-then-move"), "", ""), 0) << c.m_strErrorMessage;
    EXPECT_EQ(c.m_arrPageLines, std::vector<std::string>{"moved\n\r\n"});
    const auto log = server.Log();
    // The three are the first try, its repetition with credentials, and /moved. The redirect must
    // not take the credentials along.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[1].headers.count("Authorization"));
    EXPECT_FALSE(log[2].headers.count("Authorization"));
  }
  {
    // A 401 after a redirect is read as the page; nobody is asked.
    ScopedPrompt prompt({true, "player", "s3cret"});
    CWexHttpConnect c;
    ASSERT_EQ(c.GetHttpPage(server.Url("/to-auth"), "", ""), 0) << c.m_strErrorMessage;
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(c.m_arrPageLines, std::vector<std::string>{"denied\n\r\n"});
  }
}

// Time limits: short ones injected, so the silent server costs a second.
TEST(WexHttpTimeLimits, SilentServerIsGivenUpAndSlowOneIsWaitedFor) {
  struct Case {
    const char* name;
    RawServer::Handler handler;
    int result;
    std::vector<std::string> lines;
    std::string errorEnd;
  };
  // The first case fails before any body, so the old line stays. The second has started its body,
  // so the old line is gone, the finished line is kept and the unfinished one is dropped. The
  // third takes 5 x 250 ms = 1.25 s in all, longer than the one-second silence limit, but no gap
  // comes near it, so it succeeds only if each arriving byte starts the wait anew.
  const std::vector<Case> cases = {
      // clang-format off
      {"says nothing", [](RawServer::Conn& c) { c.Hold(); }, 2, {"before\n\r\n"},
       // clang-format on
       "\r\nThe server sent nothing for 1 second."},
      {"stops in the middle of the body",
       [](RawServer::Conn& c) {
         c.Send("HTTP/1.0 200 OK\r\n\r\nfirst line\nsecond, unfinis");
         c.Hold();
       },
       2,
       {"first line\n\r\n"},
       "\r\nThe server sent nothing for 1 second."},
      {"slow but never silent for long",
       [](RawServer::Conn& c) {
         c.Send("HTTP/1.0 200 OK\r\n\r\n");
         for (char ch : std::string("slow\n")) {
           c.Pause(250);
           c.Send(std::string(1, ch));
         }
       },
       0,
       {"slow\n\r\n"},
       ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawServer server(tc.handler);
    CWexHttpConnect c;
    c.m_nSilenceTimeoutSec = 1;
    // Stands for the page of an earlier fetch, to show which failures replace it.
    c.m_arrPageLines = {"before\n\r\n"};
    EXPECT_EQ(c.GetHttpPage(server.Url("/p"), "", ""), tc.result);
    EXPECT_EQ(c.m_arrPageLines, tc.lines);
    if (tc.errorEnd.empty()) {
      EXPECT_EQ(c.m_strErrorMessage, "");
    } else {
      EXPECT_EQ(c.m_strErrorMessage, "127.0.0.1/p" + tc.errorEnd);
    }
  }
}

// A listener whose queue is full: the connection is never made.
TEST(WexHttpTimeLimits, DeadServerCostsOnlyTheConnectLimit) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  // Non-blocking connects return at once and stay pending where there is no room. There are more
  // of them than a backlog of 0 needs, so the test does not depend on how many places the kernel
  // really grants.
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // The sockets must stay open until the fetch is over, as they are what occupies the queue.
    fillers.push_back(fd);
  }
  CWexHttpConnect c;
  // Only the connect limit is shortened. The silence and total limits keep their 30 and 60
  // seconds, so the text must name this one.
  c.m_nConnectTimeoutSec = 1;
  EXPECT_EQ(c.GetHttpPage("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/p", "", ""), 2);
  EXPECT_EQ(c.m_strErrorMessage, "127.0.0.1/p\r\nNo connection to the server within 1 second.");
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

// A server with a certificate nobody vouches for is refused.
TEST(WexHttpTls, UnverifiedServerIsRefused) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  ASSERT_NE(key, nullptr);
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  // This points into the certificate and is not freed separately. The entry added through it
  // changes the subject itself, which is then copied as the issuer to make the certificate
  // self-signed.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  // Signing comes last because the signature covers all the fields set above. X509_sign returns
  // the signature's size, or 0 on failure.
  ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);

  int port = 0;
  std::thread thread;
  {
    httplib::SSLServer tls(cert, key);
    tls.Get("/s", [](const httplib::Request&, httplib::Response& r) { r.set_content("secret page\n", "text/plain"); });
    // Binding here, before the thread starts, makes the port known and lets an early connection
    // wait in the queue until the accept loop runs.
    port = tls.bind_to_any_port("127.0.0.1");
    thread = std::thread([&] { tls.listen_after_bind(); });
    CWexHttpConnect c;
    c.m_arrPageLines = {"before\n\r\n"};
    // From here to the join the checks are EXPECT, not ASSERT. An early return would skip stop and
    // join, and destroying a std::thread that is still joinable ends the whole program.
    EXPECT_EQ(c.GetHttpPage("https://127.0.0.1:" + std::to_string(port) + "/s", "", ""), 2);
    EXPECT_EQ(c.m_dwRequestFlags, kSecure);
    EXPECT_NE(c.m_strErrorMessage.find("certificate"), std::string::npos) << c.m_strErrorMessage;
    // The old line must survive and nothing of the secret page may appear: the refusal comes
    // before any body is read.
    EXPECT_EQ(c.m_arrPageLines, std::vector<std::string>{"before\n\r\n"});
    tls.stop();
    thread.join();
  }
  // Released only after the block above has ended the server that was built from them.
  X509_free(cert);
  EVP_PKEY_free(key);
}

}  // namespace

namespace {

// Sets environment variables for the life of the guard.
class EnvGuard {
 public:
  // The environment belongs to the whole process, so a guard affects everything that runs while it
  // lives. List each name once, since a second entry would save the value set by the first as the
  // old one.
  explicit EnvGuard(std::vector<std::pair<std::string, std::string>> vars) {
    for (auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      // The old value is copied at once, because the pointer from getenv may no longer hold after
      // setenv or unsetenv.
      m_old.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      // An empty value in the list means that the variable is removed, not that it is set to an
      // empty text.
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
  }
  ~EnvGuard() {
    for (auto& [name, value] : m_old) {
      // A variable that was unset is removed again, while one that was set but empty comes back
      // empty. The optional keeps the two apart.
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_old;
};

TEST(WexHttpProxy, PlainRequestsThroughAProxyNameTheWholeAddress) {
  RawServer proxy([](RawServer::Conn& c) { c.Send(RawResponse("200 OK", "DATA\n")); });
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
  {
    // The other proxy variables are removed so that settings of the machine running the test
    // cannot steer the request.
    EnvGuard env({{"http_proxy", proxyUrl}, {"all_proxy", ""}, {"ALL_PROXY", ""}, {"no_proxy", ""}, {"NO_PROXY", ""}});
    CWexHttpConnect c;
    // Names under .invalid are reserved and never resolve, so the fetch can succeed only if the
    // proxy gets the name and the client does not look it up itself.
    ASSERT_EQ(c.GetHttpPage("http://score.example.invalid/game/zorvex/GameSet.asp?aria=&name=a%26b", "", ""), 0)
        << c.m_strErrorMessage;
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
              "GET http://score.example.invalid/game/zorvex/GameSet.asp?aria=&name=a%26b HTTP/1.0");
    EXPECT_EQ(c.m_arrPageLines, std::vector<std::string>{"DATA\n\r\n"});
    EXPECT_EQ(c.m_strFinalUrl, "http://score.example.invalid/game/zorvex/GameSet.asp?aria=&name=a%26b");
  }
  {
    // A host that no_proxy names is asked directly.
    RawServer direct([](RawServer::Conn& c) { c.Send(RawResponse("200 OK", "direct\n")); });
    // The matching host is the second entry, behind a comma and a blank, so the blank must not
    // count as part of the name.
    EnvGuard env({{"http_proxy", proxyUrl}, {"no_proxy", "example.test, 127.0.0.1"}, {"NO_PROXY", ""}});
    CWexHttpConnect c;
    ASSERT_EQ(c.GetHttpPage(direct.Url("/p?q=1"), "", ""), 0) << c.m_strErrorMessage;
    ASSERT_EQ(direct.Requests().size(), 1u);
    EXPECT_EQ(direct.Requests()[0].substr(0, direct.Requests()[0].find("\r\n")), "GET /p?q=1 HTTP/1.0");
    EXPECT_EQ(proxy.Requests().size(), 1u);  // still only the first one
  }
}

}  // namespace

namespace {

// Sends bytes until the client hangs up or the server stops.
void SendForever(const RawServer::Conn& c, const std::string& head, const std::string& piece, int pauseMs = 0) {
  c.Send(head);
  while (!c.stopping->load()) {
    // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE and
    // kill the test program. With it send returns an error, which is the normal way out here.
    if (::send(c.fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) return;
    if (pauseMs) c.Pause(pauseMs);
  }
}

// A hostile server cannot hold the fetch or fill the memory: past a limit the
// fetch ends with result 2, a text that names the limit, and the lines read
// before it.
TEST(WexHttpLimits, HostileAnswersEndTheFetchWithATextThatSaysSo) {
  // The handlers in the table refer to this string instead of copying it, so it has to outlive
  // them.
  const std::string ok = "HTTP/1.0 200 OK\r\n\r\n";
  struct Case {
    const char* name;
    RawServer::Handler handler;
    // Adjusts the fetch object before the call. A nullptr row leaves this empty, and the default
    // limits apply.
    std::function<void(CWexHttpConnect&)> limits;
    int result;
    std::string errorEnd;
    size_t lines;            // how many page lines at least (exactly, when the result is 0)
    std::string first = "";  // the first page line, when one must be there
  };
  // Both size limits are inclusive. 12345678\n is 9 bytes and passes a limit of 9, while
  // 1234\n5678\n is 10 and fails with only its first line sure to be kept. <a\nb>\n joins to 3 + 3
  // = 6 bytes and passes 6, <a\nbc>\n has 7. In the never-closing case each 100-byte piece opens a
  // tag again, so pieces are held and joined until they pass 65,536 bytes. The endless body has
  // room for about 262 lines of 4001 bytes, and 200 are demanded.
  const std::vector<Case> cases = {
      {"endless body", [&](RawServer::Conn& c) { SendForever(c, ok + "first\n", std::string(4000, 'z') + "\n"); },
       nullptr, 2, "The answer is longer than 1 MiB; the rest was not read.", 200, "first\n\r\n"},
      {"a tag that never closes",
       [&](RawServer::Conn& c) { SendForever(c, ok + "first\n", "<" + std::string(98, 'x') + "\n"); }, nullptr, 2,
       "A line of the answer is longer than 64 KiB.", 1, "first\n\r\n"},
      {"endless headers", [](RawServer::Conn& c) { SendForever(c, "HTTP/1.0 200 OK\r\n", "X-Pad: 0123456789\r\n"); },
       nullptr, 2, "The answer's headers are longer than 64 KiB.", 0},
      {"a byte at a time, never done", [&](RawServer::Conn& c) { SendForever(c, ok, "x", 200); },
       [](CWexHttpConnect& h) { h.m_nTotalTimeoutSec = 2; }, 2, "The server took longer than 2 seconds to answer.", 0},
      {"says nothing for longer than the whole fetch may take", [](RawServer::Conn& c) { c.Hold(); },
       [](CWexHttpConnect& h) { h.m_nTotalTimeoutSec = 1; }, 2, "The server took longer than 1 second to answer.", 0},
      {"body exactly at the limit", [&](RawServer::Conn& c) { c.Send(ok + "12345678\n"); },
       [](CWexHttpConnect& h) { h.m_nMaxBodyBytes = 9; }, 0, "", 1},
      {"one byte over", [&](RawServer::Conn& c) { c.Send(ok + "1234\n5678\n"); },
       [](CWexHttpConnect& h) { h.m_nMaxBodyBytes = 9; }, 2,
       "The answer is longer than 9 bytes; the rest was not read.", 1, "1234\n\r\n"},
      {"joined element exactly at the limit", [&](RawServer::Conn& c) { c.Send(ok + "<a\nb>\n"); },
       [](CWexHttpConnect& h) { h.m_nMaxElementBytes = 6; }, 0, "", 1},
      {"joined element one over", [&](RawServer::Conn& c) { c.Send(ok + "<a\nbc>\n"); },
       [](CWexHttpConnect& h) { h.m_nMaxElementBytes = 6; }, 2, "A line of the answer is longer than 6 bytes.", 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawServer server(tc.handler);
    CWexHttpConnect c;
    if (tc.limits) tc.limits(c);
    EXPECT_EQ(c.GetHttpPage(server.Url("/p"), "", ""), tc.result);
    if (tc.result == 0) {
      EXPECT_EQ(c.m_strErrorMessage, "");
      EXPECT_EQ(c.m_arrPageLines.size(), tc.lines);
    } else {
      EXPECT_EQ(c.m_strErrorMessage, "127.0.0.1/p\r\n" + tc.errorEnd);
      // A lower bound is enough here, as these rows are about the fetch ending with the right text
      // and keeping what came before the limit.
      EXPECT_GE(c.m_arrPageLines.size(), tc.lines);
    }
    size_t kept = 0;
    // The reader adds two characters, CR LF, to each line. Taking them off counts only what came
    // from the body, which must not exceed the limit even when the fetch was cut short.
    for (const std::string& line : c.m_arrPageLines) kept += line.size() - 2;
    EXPECT_LE(kept, c.m_nMaxBodyBytes);
    if (!tc.first.empty()) {
      ASSERT_FALSE(c.m_arrPageLines.empty());
      EXPECT_EQ(c.m_arrPageLines[0], tc.first);
    }
  }
}

}  // namespace
