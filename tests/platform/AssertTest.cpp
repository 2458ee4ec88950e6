// A failed check inside the toolkit, in a process set up as the programs set
// themselves up: one line on stderr, no window, and the process goes on.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Asserts.h"
#include "platform/Gdi.h"
#include "platform/Message.h"
#include "tests/gui/XSession.h"
#include "tests/shell/TestFiles.h"

TEST(ToolkitAsserts, AFailedCheckIsLoggedWithoutADialogAndTheProgramGoesOn) {
  xs::Display x;
  ASSERT_TRUE(x.ok()) << "needs an X display (run under xvfb-run -a)";
  const std::filesystem::path tmp = testfiles::MakeTempDir("asserts");
  const std::string log = (tmp / "stderr.txt").string();

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!std::freopen(log.c_str(), "w", stderr)) _exit(3);
    plat::SetAppName("ZorvexC");
    plat::LogToolkitAsserts();
    if (!plat::InitGui()) _exit(4);
    // Asking an empty picture for its width is one of the toolkit's checks.
    const int width = wxImage().GetWidth();
    std::fprintf(stderr, "went on with %d\n", width);
    std::fflush(stderr);
    _exit(0);
  }

  xs::Program prog;
  prog.pid = child;
  // A toolkit dialog would hold the process; whatever shows meanwhile is
  // looked for until it ends.
  size_t windows = 0;
  int status = -1;
  for (int waited = 0; waited < 20000 && status < 0; waited += 100) {
    windows = std::max(windows, x.MappedWindows(child).size());
    int st = 0;
    if (waitpid(child, &st, WNOHANG) == child) {
      prog.pid = -1;
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    } else {
      xs::Pause(100);
    }
  }
  EXPECT_EQ(windows, 0u) << "a window came up";
  EXPECT_EQ(status, 0) << "the process did not go on (-1: still held after 20 s)";

  std::ifstream in(log);
  const std::string err((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(err.find("ZorvexC: toolkit check failed"), std::string::npos) << err;
  EXPECT_NE(err.find("invalid image"), std::string::npos) << err;
  EXPECT_NE(err.find("went on with"), std::string::npos) << err;
  std::filesystem::remove_all(tmp);
}
