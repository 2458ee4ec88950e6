// Fetching the updater: only a 200 answer counts, the file is written from
// its start and is never left executable, and a server that breaks off or
// goes quiet does not hold us.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

#include "fetch/HttpDownload.h"
#include "launcher/Hopper.h"
#include "LauncherTestUtil.h"
#include "platform/AtomicFile.h"
#include "platform/Message.h"
#include "platform/Speech.h"
#include "platform/Translate.h"

namespace {

using hoptest::IsExecutable;
using hoptest::ReadFile;
using hoptest::WriteFile;

// Real transfers run against a local HTTP server whose routes each answer in one particular way,
// and what arrives in a file, an unnamed file or a string is compared with the body served. The
// server's handlers and the test share the fixture's fields: handlers note the headers they got,
// and the test steers the slow ones through atomics. Routes are set before the server starts, and
// the done flag is raised before it stops. The last two tests need no fixture: one counts requests
// during PerformUpdate, the other checks the failure texts.
std::string BinaryBody(size_t size) {
  std::string body(size, '\0');
  // Byte 0 is a NUL, which would cut the body short wherever it was handled as a C string. The i /
  // 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is 36, so a
  // block written at the wrong offset shows up in the comparison.
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return body;
}

// Each test gets a fixture of its own, so folder, server and noted headers start fresh.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitNetwork());
    auto& s = m_server.server();
    // The noted headers also tell whether this route was asked at all: they stay empty until the
    // first request.
    s.Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
      m_cacheControl = req.get_header_value("Cache-Control");
      m_userAgent = req.get_header_value("User-Agent");
      res.set_content(m_body, "application/octet-stream");
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file"); });
    // The number in the path becomes the status. The body is there to show that an error page
    // never ends up in the file.
    s.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("error page body", "text/plain");
    });
    // Sends half of what it announces, then drops the connection.
    s.Get("/broken", [this](const httplib::Request&, httplib::Response& res) {
      // The provider is called again with the offset reached so far. The first call, at 0, sends
      // 153600 of the 307200 bytes announced; the next finds the offset at half and returns false,
      // which ends the connection early.
      res.set_content_provider(m_body.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= m_body.size() / 2) return false;
                                 sink.write(m_body.data(), m_body.size() / 2);
                                 return true;
                               });
    });
    // Sends a little, then says nothing until the test is over.
    s.Get("/quiet", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(m_body.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                   sink.write(m_body.data(), 1000);
                                   return true;
                                 }
                                 // Waits at most 200 times 50 ms, about ten seconds, well past the
                                 // one-second silence limit and the cancel that the tests use. The
                                 // flag is looked at on each pass so that the end of a test need
                                 // not wait that long.
                                 for (int i = 0; i < 200 && !m_done; ++i)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 return false;
                               });
    });
    // Chunked, so no size is announced: only counting can stop it.
    s.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        // Up to 2000 blocks of 64 KiB, far over the 100 KiB cap of the test. With a pause of 20 ms
        // the loop would take some 40 seconds, so a limit of one second has to end the transfer
        // first.
        for (int i = 0; i < 2000 && !m_done; ++i) {
          sink.write(m_body.data(), 64 * 1024);
          std::this_thread::sleep_for(std::chrono::milliseconds(m_dripMs));
        }
        sink.done();
        return true;
      });
    });
    m_server.Start();
  }
  void TearDown() override {
    // Raised before the stop, so that a handler still in its loop leaves it early.
    m_done = true;
    m_server.Stop();
  }

  hoptest::TempDir m_dir;
  hoptest::LocalServer m_server;
  // 300 KiB: more than one block of the endless route, and less than the 400 KiB files it has to
  // replace.
  std::string m_body = BinaryBody(300 * 1024);
  std::string m_cacheControl;
  std::string m_userAgent;
  // Atomic because the test sets it while a handler on another thread reads it; the same goes for
  // the pause below.
  std::atomic<bool> m_done{false};
  std::atomic<int> m_dripMs{0};
};

TEST_F(DownloadTest, SavesTheWholeBodyOverAnOlderLongerFile) {
  const std::string local = m_dir / "Refitter.exe";
  // Longer than the new body by 100 KiB, so writing over it without cutting it would leave a tail
  // of x.
  WriteFile(local, std::string(400 * 1024, 'x'), 0755);  // an earlier, executable updater
  // The name set here is the one the server must see as User-Agent.
  plat::SetAppName("HopperHttp");
  CHttpDownLoad download;
  ASSERT_TRUE(download.DownLoadFile(local, m_server.Url("/file")));
  EXPECT_TRUE(ReadFile(local) == m_body);
  EXPECT_FALSE(IsExecutable(local));
  EXPECT_EQ(m_cacheControl, "no-cache");
  EXPECT_EQ(m_userAgent, "HopperHttp");

  // Through a redirect, and an empty body that still empties the file.
  std::remove(local.c_str());
  // The redirect's own answer is not a 200; the one at the end of it counts.
  ASSERT_TRUE(download.DownLoadFile(local, m_server.Url("/moved")));
  EXPECT_TRUE(ReadFile(local) == m_body);
  ASSERT_TRUE(download.DownLoadFile(local, m_server.Url("/empty")));
  EXPECT_EQ(ReadFile(local), "");
}

TEST_F(DownloadTest, AnOlderFileIsReplacedNotRewrittenInPlace) {
  // Another name for the old file (a link someone left, or a program still
  // running it) keeps the old bytes: the new body never goes into that file.
  const std::string local = m_dir / "Refitter.exe";
  const std::string other = m_dir / "elsewhere";
  WriteFile(other, "old bytes", 0755);
  // A hard link gives one file two names, so opening the download's name and writing there would
  // change the bytes under the other name too.
  ASSERT_EQ(::link(other.c_str(), local.c_str()), 0);
  CHttpDownLoad download;
  ASSERT_TRUE(download.DownLoadFile(local, m_server.Url("/file")));
  EXPECT_TRUE(ReadFile(local) == m_body);
  EXPECT_EQ(ReadFile(other), "old bytes");
  EXPECT_FALSE(IsExecutable(local));
  for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << "left behind: " << e.path();
}

TEST_F(DownloadTest, AnythingButTwoHundredFailsAndLeavesTheFileAlone) {
  const std::string local = m_dir / "Refitter.exe";
  WriteFile(local, "earlier updater");
  const std::string refused = "http://127.0.0.1:" + std::to_string(hoptest::ClosedPort()) + "/file";
  // 204 is a success code but still not 200, and the last address has nobody listening.
  for (const std::string& url :
       {m_server.Url("/status/404"), m_server.Url("/status/500"), m_server.Url("/status/204"), refused}) {
    CHttpDownLoad download;
    EXPECT_FALSE(download.DownLoadFile(local, url)) << url;
    EXPECT_EQ(ReadFile(local), "earlier updater") << url;
  }
}

TEST_F(DownloadTest, ABrokenOrSilentTransferFailsAndKeepsWhatArrived) {
  struct Case {
    const char* path;
    size_t keptAtLeast;
  };
  // The least each route has surely sent: half the body, 153600 bytes, or the 1000 bytes before
  // the silence.
  for (const Case& c : {Case{"/broken", m_body.size() / 2}, Case{"/quiet", 1000}}) {
    const std::string local = m_dir / "Refitter.exe";
    WriteFile(local, std::string(400 * 1024, 'x'), 0755);
    CHttpDownLoad download;
    DownloadLimits limits;
    // Far shorter than the quiet route's wait, so the client gives up first.
    limits.silenceSeconds = 1;
    EXPECT_FALSE(download.DownLoadFile(local, m_server.Url(c.path), limits)) << c.path;
    const std::string kept = ReadFile(local);
    EXPECT_GE(kept.size(), c.keptAtLeast) << c.path;
    EXPECT_LT(kept.size(), m_body.size()) << c.path;
    // Size alone would not do: the kept bytes must be the start of the new body, with none of the
    // older file's x among them.
    EXPECT_TRUE(kept == m_body.substr(0, kept.size())) << c.path;
    EXPECT_FALSE(IsExecutable(local)) << c.path;
  }
}

TEST_F(DownloadTest, AnUnnamedDownloadHasNoNameUntilItIsLinked) {
  const std::string local = m_dir / "Refitter.exe";
  CHttpDownLoad download;
  {
    // The inner block ends the file object's life before the folder is listed again at the end.
    plat::AtomicFile file;
    ASSERT_TRUE(download.DownLoadUnnamed(m_dir.path().string(), "Refitter.exe", m_server.Url("/file"), file));
    // The whole body has arrived by now, yet the folder shows no entry, not even a temporary one.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));
    // Done before the link, so that by the time the file has a name this handle can no longer
    // change it.
    ASSERT_TRUE(file.MakeReadOnly());
    EXPECT_EQ(::write(file.Handle(), "x", 1), -1) << "the handle can still write";
    ASSERT_TRUE(file.Link());
    EXPECT_TRUE(ReadFile(local) == m_body);
  }
  // Dropped without a link: gone, and the linked one stays.
  {
    plat::AtomicFile file;
    ASSERT_TRUE(download.DownLoadUnnamed(m_dir.path().string(), "other", m_server.Url("/file"), file));
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(m_dir.path())) names.push_back(e.path().filename());
  // The second download succeeded too, but its object went away without Link(), so "other" never
  // appears.
  EXPECT_EQ(names, std::vector<std::string>{"Refitter.exe"});
}

TEST_F(DownloadTest, SizeAndTimeLimitsEndTheTransferAndSaySo) {
  struct Case {
    const char* name;
    const char* path;
    DownloadLimits limits;
    int dripMs;
    const char* error;
  };
  DownloadLimits smallCap;
  // 102400 bytes, which the error text gives as 1 MB.
  smallCap.maxBytes = 100 * 1024;
  DownloadLimits shortTime;
  shortTime.totalSeconds = 1;
  // The first row can be refused by the announced 307200 bytes alone; the second announces
  // nothing, so the bytes must be counted as they come. The third pauses between blocks so that
  // time runs out.
  const Case cases[] = {
      {"announced size over the cap", "/file", smallCap, 0, "larger than the limit of 1 MB"},
      {"unannounced size over the cap", "/endless", smallCap, 0, "larger than the limit of 1 MB"},
      {"never ending", "/endless", shortTime, 20, "longer than the limit of 1 seconds"},
      {"not found", "/status/404", DownloadLimits{}, 0, "the server answered 404"},
  };
  for (const Case& c : cases) {
    // Set before the request, since the endless route reads it on each pass.
    m_dripMs = c.dripMs;
    CHttpDownLoad download;
    plat::AtomicFile file;
    EXPECT_FALSE(download.DownLoadUnnamed(m_dir.path().string(), "f", m_server.Url(c.path), file, c.limits)) << c.name;
    EXPECT_NE(download.m_strError.find(c.error), std::string::npos) << c.name << ": " << download.m_strError;
    // A failed transfer may or may not leave the file open. If it does, no more than the cap may
    // have been written, not even the block that went over it.
    if (file.IsOpen()) {
      struct stat st {};
      ASSERT_EQ(fstat(file.Handle(), &st), 0);
      if (c.limits.maxBytes) {
        EXPECT_LE(static_cast<std::uint64_t>(st.st_size), c.limits.maxBytes) << c.name;
      }
    }
  }
}

TEST_F(DownloadTest, TextIsCappedAndNeedsTwoHundred) {
  CHttpDownLoad download;
  std::string text;
  EXPECT_TRUE(download.DownLoadText(m_server.Url("/file"), text, m_body.size()));
  EXPECT_TRUE(text == m_body);
  // The cap itself is still allowed: 307200 bytes pass with a cap of 307200 and fail with 307199.
  EXPECT_FALSE(download.DownLoadText(m_server.Url("/file"), text, m_body.size() - 1));
  EXPECT_FALSE(download.DownLoadText(m_server.Url("/status/404"), text, 1024));
}

TEST_F(DownloadTest, TheCancelFlagStopsATransferBeforeItConnectsOrWhileTheServerIsQuiet) {
  std::atomic<bool> cancel{true};
  DownloadLimits limits;
  limits.cancel = &cancel;
  CHttpDownLoad download;
  std::string text;
  EXPECT_FALSE(download.DownLoadText(m_server.Url("/file"), text, m_body.size(), limits));
  EXPECT_EQ(download.m_failure, DownloadFailure::Cancelled);
  // The route notes this header on each request, so empty means that the flag was seen before
  // anything was sent.
  EXPECT_TRUE(m_userAgent.empty()) << "the server was asked";
  // Set from another thread long before the half-minute stall limit.
  cancel = false;
  // The thread uses this test's locals by reference and must be joined before they go. No ASSERT
  // may stand between here and the join: it would return early, and destroying a thread not yet
  // joined ends the whole program.
  std::thread closing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  EXPECT_FALSE(download.DownLoadText(m_server.Url("/quiet"), text, m_body.size(), limits));
  closing.join();
  // The reason matters, not just the failure: a transfer that the server broke off would fail as
  // well.
  EXPECT_EQ(download.m_failure, DownloadFailure::Cancelled) << download.m_strError;
}

TEST(PerformUpdate, WithoutATrustedKeyNothingIsFetchedOrStarted) {
  ASSERT_TRUE(InitNetwork());
  hoptest::LocalServer server;
  std::atomic<int> requests{0};
  // Matches every path, so a GET for the updater, its signature or anything else is counted.
  server.server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content("#!/bin/sh\n", "application/octet-stream");
  });
  server.Start();
  const std::string saved = g_strDownloadBase;
  // Points at the counting server, so that a fetch would be seen there.
  g_strDownloadBase = server.Url("/download/");

  for (const char* nomes : {"/NOMES=NO", "/NOMES=YES"}) {
    ReadCommandLine({"/SERVER_PATH=zorvexc", nomes});
    plat::MessageCapture capture;
    speech::SpeechCapture said;
    EXPECT_FALSE(PerformUpdate(""));
    // Only "YES" silences; "/NOMES=NO" behaves as if it were not given, and one message is due.
    const size_t expected = std::string(nomes) == "/NOMES=YES" ? 0 : 1;
    ASSERT_EQ(capture.messages.size(), expected) << nomes;
    if (expected) {
      // Nothing was fetched: no word of a connection.
      EXPECT_EQ(capture.messages[0].text, kCannotUpdateItself);
      // Said too, for a player without a screen reader.
      ASSERT_FALSE(said.Texts().empty());
      EXPECT_EQ(said.Texts()[0], kCannotUpdateItself);
    } else {
      EXPECT_TRUE(said.Texts().empty());
    }
  }
  // Counted over both rounds, the silent one included, where no message would give a fetch away.
  EXPECT_EQ(requests.load(), 0);
  g_strDownloadBase = saved;
}

}  // namespace

// The message of a failed fetch in each language: the first line stays the
// one the launcher always had, the reason follows in the player's words;
// what fetched nothing says only why.
TEST(FailureMessage, FirstLineAsEverThenTheReasonInThePlayersLanguage) {
  const std::string catalogs = std::string(ZC_TEST_BASE_DIR) + "/locale";
  struct Case {
    const char* language;
    UpdateFailure failure;
    const char* expected;
  };
  const Case cases[] = {
      {"ja", UpdateFailure::TooLarge, "接続に失敗しました。\n更新サーバーから送られてきたデータが多すぎます。"},
      {"ja", UpdateFailure::Stalled, "接続に失敗しました。\n更新サーバーが応答しなくなりました。"},
      {"ja", UpdateFailure::NotSigned, "接続に失敗しました。\n更新に作者の署名がありません。"},
      {"ja", UpdateFailure::NoKey, "このゲームは自分では更新できません。"},
      {"en", UpdateFailure::TooLarge, "Connection failed.\nThe update server sent too much."},
      {"en", UpdateFailure::NoConnection,
       "Connection failed.\nThe update could not be downloaded: no connection to the update server."},
      {"en", UpdateFailure::NoKey, "This copy cannot update itself."},
      {"en", UpdateFailure::NotStarted, ""},
  };
  for (const Case& c : cases) {
    // Loaded anew for each row, as the language changes between them; without a catalog the texts
    // could not be compared, so the test stops.
    ASSERT_TRUE(plat::LoadTranslationsFor(c.language, catalogs)) << "no catalog in " << catalogs;
    EXPECT_EQ(FailureMessage(c.failure), c.expected) << c.language;
  }
  // The catalog is shared by the whole process, so later tests would otherwise get its texts.
  plat::UnloadTranslations();
}
