// The Debian package as a packager checks it: named for its version and
// architecture, its dependencies found by dpkg-shlibdeps, the same tree
// under /usr, no errors from lintian; and it installs into a throwaway root
// and comes out again.
#include <gtest/gtest.h>

#include <filesystem>

#include "../launcher/LauncherTestUtil.h"
#include "platform/Version.h"

namespace {

namespace fs = std::filesystem;
using hoptest::ReadFile;

// Runs a command and returns what it wrote. The exit code is -1 if the command did not finish by
// the deadline; callers that pass no pointer judge by the text alone. Calls with the same dir
// share one out.txt, so they must run one after another.
std::string Output(const std::vector<std::string>& argv, const hoptest::TempDir& dir, int* exitCode = nullptr,
                   std::chrono::seconds deadline = std::chrono::seconds(300)) {
  const std::string out = dir / "out.txt";
  const hoptest::RunResult r = hoptest::Run(argv, {}, out, out, deadline);
  if (exitCode) *exitCode = r.finished ? r.exitCode : -1;
  return ReadFile(out);
}

// The steps build on each other: the package built first is the one inspected, linted, installed
// and removed. ASSERT guards the results that later steps need, while EXPECT lets the remaining
// checks still report.
TEST(DebianPackage, BuildsChecksInstallsAndRemoves) {
  hoptest::TempDir dir;
  const std::string version = plat::ProgramVersion();
  std::string arch = Output({"dpkg", "--print-architecture"}, dir);
  // Drops the trailing newline, which would otherwise end up in the package's file name: in
  // "amd64\n" the last other character is at 4, so erasing starts at 5. For empty output npos + 1
  // wraps to 0, which is still a valid position.
  arch.erase(arch.find_last_not_of("\n") + 1);

  int rc = 0;
  // -B sends the package to the temporary folder instead of the build tree.
  const std::string log = Output({ZC_CPACK_COMMAND, "--config", std::string(ZC_BUILD_DIR) + "/CPackConfig.cmake", "-G",
                                  "DEB", "-B", dir.path().string()},
                                 dir, &rc, std::chrono::seconds(900));
  ASSERT_EQ(rc, 0) << log;
  const std::string deb = dir / ("zorvexc_" + version + "_" + arch + ".deb");
  ASSERT_TRUE(fs::exists(deb)) << log;

  const std::string control = Output({"dpkg-deb", "--field", deb}, dir);
  // The newline pins the end of the value: a wanted version 1.2 does not match a field that says
  // 1.2.1.
  EXPECT_NE(control.find("Package: zorvexc\n"), std::string::npos) << control;
  EXPECT_NE(control.find("Version: " + version + "\n"), std::string::npos) << control;
  EXPECT_NE(control.find("Architecture: " + arch + "\n"), std::string::npos) << control;
  EXPECT_NE(control.find("Section: games\n"), std::string::npos) << control;
  // Everything the programs link, as dpkg-shlibdeps names it, and the faces.
  for (const char* dep : {"libopenal1", "libcurl4", "libsodium23", "libwxgtk3.2-1", "libc6", "libstdc++6",
                          "fonts-liberation", "fonts-ipafont-gothic"})
    EXPECT_NE(control.find(dep), std::string::npos) << dep << " missing from\n" << control;

  const std::string files = Output({"dpkg-deb", "--contents", deb}, dir);
  // The space before and the newline after make each entry match a whole path, not the start of a
  // longer one. A symbolic link is listed with its target, so that entry checks both.
  for (const char* path :
       {"./usr/bin/zorvexc", "./usr/lib/zorvexc/ZorvexC", "./usr/lib/zorvexc/HopperHttp", "./usr/lib/zorvexc/version",
        "./usr/lib/zorvexc/installed-by-package", "./usr/lib/zorvexc/sound/menu/Title.zsd",
        "./usr/share/applications/example.wexco.ZorvexC.desktop",
        "./usr/share/metainfo/example.wexco.ZorvexC.metainfo.xml", "./usr/share/doc/zorvexc/copyright",
        "./usr/games/zorvexc -> ../bin/zorvexc", "./usr/share/man/man6/zorvexc.6.gz",
        "./usr/share/icons/hicolor/48x48/apps/example.wexco.ZorvexC.png"})
    EXPECT_NE(files.find(std::string(" ") + path + "\n"), std::string::npos) << path << " missing from\n" << files;
  // Owned by root, and the updater is never part of it.
  EXPECT_EQ(files.find("Refitter"), std::string::npos);
  std::istringstream lines(files);
  // The listing gives owner and group for each entry, so a file packed under the building user's
  // name fails here.
  for (std::string line; std::getline(lines, line);) EXPECT_NE(line.find(" root/root "), std::string::npos) << line;

  const std::string lint = Output({"lintian", "--no-tag-display-limit", deb}, dir, &rc);
  EXPECT_EQ(lint.find("E: "), std::string::npos) << lint;
  // Looked for by name because the check above sees only tags of error level.
  EXPECT_EQ(lint.find("no-manual-page"), std::string::npos) << lint;

  // A throwaway root with an empty package database of its own.
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "var/lib/dpkg/info");
  fs::create_directories(root / "var/lib/dpkg/updates");
  // dpkg reads its list of installed packages from this file; empty means that nothing is
  // installed in this root.
  hoptest::WriteFile((root / "var/lib/dpkg/status").string(), "");
  // None of the dependencies exist in the empty database, so without --force-depends dpkg would
  // refuse to configure the package.
  const std::string dpkgLog =
      Output({"dpkg", "--root=" + root.string(), "--log=/dev/null", "--force-depends", "--install", deb}, dir, &rc);
  ASSERT_EQ(rc, 0) << dpkgLog;
  EXPECT_EQ(hoptest::Mode((root / "usr/lib/zorvexc/ZorvexC").string()), 0755u);
  // Started through the link in usr/games, whose relative target stays inside the throwaway root.
  // The match is exact, so any extra line of output fails.
  EXPECT_EQ(Output({(root / "usr/games/zorvexc").string(), "--version"}, dir), "ZorvexC " + version + "\n");
  const std::string removeLog =
      Output({"dpkg", "--root=" + root.string(), "--log=/dev/null", "--remove", "zorvexc"}, dir, &rc);
  EXPECT_EQ(rc, 0) << removeLog;
  // dpkg leaves a folder in place if it still holds files it does not own, so its absence shows
  // that nothing was left inside.
  EXPECT_FALSE(fs::exists(root / "usr/lib/zorvexc"));
  EXPECT_FALSE(fs::exists(root / "usr/bin/zorvexc"));
}

}  // namespace
