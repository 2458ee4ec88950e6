// "Update" chosen in the real game: the game ends, the launcher beside it
// fetches the signed updater from a local server and starts it with the
// game's three arguments.
#include <gtest/gtest.h>

#include <filesystem>

// The HTTP server header first: the X headers define macros it would trip on.
#include "LauncherTestUtil.h"
#include "../gui/XSession.h"
#include "ChooseUpdate.h"

namespace {

namespace fs = std::filesystem;

TEST(UpdateFromTheGame, MenuUpdateRunsTheSignedUpdaterWithTheGamesArguments) {
  xs::Display x;
  ASSERT_TRUE(x.ok()) << "needs an X display (xvfb-run -a)";
  hoptest::TempDir base;  // the game's base folder, with the launcher in it
  fs::copy_file(ZC_HOPPER_TEST_PROGRAM, base / "HopperHttp");
  const std::string baseDir = base.path().string();
  hoptest::TempDir work;
  const std::string updater = hoptest::FakeUpdater();
  hoptest::WriteFile(work / "Refitter.exe", updater);
  const std::string signature = hoptest::Sign(hoptest::TestSecretKey(), work / "Refitter.exe");

  hoptest::LocalServer server;
  server.server().Get("/download/zorvexc/Refitter.exe", [&updater](const httplib::Request&, httplib::Response& res) {
    res.set_content(updater, "application/octet-stream");
  });
  server.server().Get(
      "/download/zorvexc/Refitter.exe.minisig",
      [&signature](const httplib::Request&, httplib::Response& res) { res.set_content(signature, "text/plain"); });
  server.Start();

  xs::Program game;
  ASSERT_TRUE(
      game.Start(std::string(ZC_TEST_BASE_DIR) + "/ZorvexC", baseDir,
                 {"ZORVEX_DOWNLOAD_BASE=" + server.Url("/download/"), "ZC_HOPPER_MESSAGE_LOG=" + base / "messages.txt",
                  "XDG_CONFIG_HOME=" + base / "config", "ALSOFT_DRIVERS=null"}));
  ChooseUpdate(x, game);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(fs::exists(base / "config/wexco/ZorvexC/profile.ini")) << "settings saved";

  const fs::path args = base / "updater-args.txt";
  for (int i = 0; i < 500 && !fs::exists(args); ++i) xs::Pause(20);
  EXPECT_EQ(hoptest::ReadFile(args),
            base / "Refitter.exe" + "\n/FILE=zorvexc\n/SERVER_PATH=zorvexc\n/APPTITLE=zorvexc\n");
  EXPECT_TRUE(hoptest::IsExecutable(base / "Refitter.exe"));
  EXPECT_FALSE(fs::exists(base / "messages.txt")) << hoptest::ReadFile(base / "messages.txt");
}

}  // namespace
