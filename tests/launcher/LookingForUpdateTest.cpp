// While the launcher waits on the server, the player is not left with
// nothing: its window is up and says "Looking for the update…" (and the
// voice says it) from the start, and a server that stops answering ends the
// wait with a message that says so, shown and said.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

// The HTTP server header first: the X headers define macros it would trip on.
#include "LauncherTestUtil.h"
#include "../gui/XSession.h"
#include "launcher/Hopper.h"

namespace {

TEST(LookingForTheUpdate, TheWindowIsUpAndSpeaksWhileTheServerIsSilent) {
  xs::Display x;
  ASSERT_TRUE(x.ok()) << "needs an X display (xvfb-run -a)";
  hoptest::TempDir dir;
  const std::string launcher = dir / "HopperHttp";
  std::filesystem::copy_file(ZC_HOPPER_TEST_PROGRAM, launcher);

  // A few bytes, then nothing until the test ends.
  std::atomic<bool> done{false};
  hoptest::LocalServer server;
  server.server().Get("/download/zorvexc/Refitter.exe", [&done](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&done](size_t, httplib::DataSink& sink) {
      sink.write(
          "\x7f"
          "ELF",
          4);
      for (int i = 0; i < 1200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      sink.done();
      return true;
    });
  });
  server.Start();

  const pid_t pid = hoptest::Spawn({launcher, "/FILE=zorvexc", "/SERVER_PATH=zorvexc", "/APPTITLE=zorvexc"},
                                   {{"ZORVEX_DOWNLOAD_BASE", server.Url("/download/")},
                                    {"ZORVEX_DOWNLOAD_STALL_SECONDS", "5"},
                                    {"ZC_HOPPER_MESSAGE_LOG", dir / "messages.txt"},
                                    {"ZC_HOPPER_SPEECH_LOG", dir / "spoken.txt"}},
                                   "/dev/null", dir / "stderr.txt");
  ASSERT_GT(pid, 0);
  // Found while the server is still silent: the failure is not told yet.
  const Window w = x.FindWindow(pid, 15000);
  const std::string messagesMeanwhile = hoptest::ReadFile(dir / "messages.txt");
  const hoptest::RunResult r = hoptest::Await(pid, std::chrono::seconds(60));
  done = true;
  EXPECT_NE(w, 0u) << "no window while the launcher waited";
  EXPECT_EQ(messagesMeanwhile, "") << "the window came only with the failure";
  ASSERT_TRUE(r.finished) << "the stall limit did not end the wait";
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(hoptest::ReadFile(dir / "messages.txt"),
            std::string("HopperHttp\t") + kConnectFailed + "\n" + kReasonStalled + "\n");
  // First the wait, then the failure as the box shows it.
  EXPECT_EQ(hoptest::ReadFile(dir / "spoken.txt"), std::string(kLookingForUpdate) + "\n" + kConnectFailed + "\n" +
                                                       kReasonStalled + "\nPress Enter to close this message.\n");
}

}  // namespace
