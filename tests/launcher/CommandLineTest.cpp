// What the launcher reads from its command line, where it fetches from and
// where it saves, and its start-up failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/Hopper.h"
#include "launcher/WexCommon.h"
#include "platform/Message.h"

namespace {

// Tables of literal cases go through the launcher's parsing functions, and each row is compared
// with its expected result. ReadCommandLine leaves what it finds in globals, and UpdaterUrl builds
// the address from them and from g_strDownloadBase, so a row has to be read before its address is
// asked for. These globals outlive a test, which is why the changed download base is put back at
// the end.
struct ValueCase {
  const char* line;
  const char* key;
  const char* value;
};

TEST(GetCommandValue, ValueRunsFromTheKeyToTheNextBlankSlash) {
  const ValueCase cases[] = {
      {"/FILE=zorvexc /SERVER_PATH=zorvexc /APPTITLE=zorvexc", "/SERVER_PATH=", "zorvexc"},
      {"/FILE=zorvexc /SERVER_PATH=zorvexc /APPTITLE=zorvexc", "/APPTITLE=", "zorvexc"},
      {"/SERVER_PATH=abc", "/SERVER_PATH=", "abc"},
      {"/FILE=zorvexc", "/SERVER_PATH=", ""},
      {"/server_path=abc", "/SERVER_PATH=", ""},                // keys are case-sensitive
      {"/SERVER_PATH=a b /NOMES=YES", "/SERVER_PATH=", "a b"},  // blanks belong to the value
      {"/X=a/b c/d /Y=1", "/X=", "a/b c/d"},                    // only " /" ends it
      {"/NOMES= /X=1", "/NOMES=", ""},
      {"/N=1 /N=2", "/N=", "1"},                    // the first occurrence wins
      {"/APPTITLE=x/NOMES=YES", "/NOMES=", "YES"},  // found inside another value
      {"/APPTITLE=ゾルベックス /X=1", "/APPTITLE=", "ゾルベックス"},
      {"", "/NOMES=", ""},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(GetCommandValue(c.line, c.key), c.value) << c.line << " | " << c.key;
  }
}

struct LineCase {
  std::vector<std::string> args;
  // Expected with one slash at its end, whether the argument had one or not: "abc" and "abc/" both
  // give "abc/". No argument gives an empty path, not "/".
  const char* serverPath;
  bool noMessage;
  const char* url;
};

TEST(ReadCommandLine, ServerPathMessagesAndUrl) {
  const std::string saved = g_strDownloadBase;
  // A fixed base lets the expected addresses be written out in full.
  g_strDownloadBase = "https://dl.example/download/";
  const LineCase cases[] = {
      {{"/FILE=zorvexc", "/SERVER_PATH=zorvexc", "/APPTITLE=zorvexc"},
       "zorvexc/",
       false,
       "https://dl.example/download/zorvexc/Refitter.exe"},
      {{"/SERVER_PATH=abc"}, "abc/", false, "https://dl.example/download/abc/Refitter.exe"},
      {{"/SERVER_PATH=abc/"}, "abc/", false, "https://dl.example/download/abc/Refitter.exe"},
      {{}, "", false, "https://dl.example/download/Refitter.exe"},
      {{"/FILE=zorvexc"}, "", false, "https://dl.example/download/Refitter.exe"},
      {{"/SERVER_PATH=a b", "/NOMES=YES"}, "a b/", true, "https://dl.example/download/a b/Refitter.exe"},
      {{"/NOMES=YES"}, "", true, "https://dl.example/download/Refitter.exe"},
      {{"/NOMES=yes"}, "", false, "https://dl.example/download/Refitter.exe"},
      {{"/NOMES=YES2"}, "", false, "https://dl.example/download/Refitter.exe"},
      {{"/NOMES=YES", "/SERVER_PATH=x"}, "x/", true, "https://dl.example/download/x/Refitter.exe"},
  };
  // Nothing is reset between rows, so a value left over from the row before would show:
  // "/NOMES=yes" must give false right after "/NOMES=YES" gave true, and the row without arguments
  // must empty the "abc/" before it.
  for (const LineCase& c : cases) {
    ReadCommandLine(c.args);
    std::string joined;
    // One blank goes between arguments and none before the first, the form in which " /" ends a
    // value.
    for (const std::string& a : c.args) joined += (joined.empty() ? "" : " ") + a;
    EXPECT_EQ(g_strCmdLine, joined);
    EXPECT_EQ(g_arrArgs, c.args);
    EXPECT_EQ(g_strServerPath, c.serverPath) << joined;
    EXPECT_EQ(g_bNoMessage, c.noMessage) << joined;
    EXPECT_EQ(UpdaterUrl(), c.url) << joined;
  }
  g_strDownloadBase = saved;
}

TEST(GetModulePath, FolderOfTheRunningProgramOrAnAbsoluteSubPath) {
  // parent_path() drops the slash at the end, so it is added back; the expected paths all end in
  // one.
  const std::string dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  const std::pair<const char*, std::string> cases[] = {
      {"", dir},
      {"abc", dir + "abc/"},
      {"abc/", dir + "abc/"},
      {"a/b", dir + "a/b/"},
      {"/opt/zorvexc", "/opt/zorvexc/"},
      {"/opt/zorvexc/", "/opt/zorvexc/"},
      {"/", "/"},
  };
  for (const auto& [sub, expected] : cases) EXPECT_EQ(CWexCommon::GetModulePath(sub), expected) << sub;
}

TEST(InitNetwork, FailureIsAlwaysReported) {
  // "/NOMES=YES" cannot silence it: the command line is read only afterwards.
  ReadCommandLine({"/NOMES=YES"});
  // Collects the messages for as long as it lives, so the test can count them.
  plat::MessageCapture capture;
  EXPECT_FALSE(InitNetwork([] { return false; }));
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text, "Windows ソケットの初期化に失敗しました。");

  // Emptied so that the failure's message is not taken for one from the successful start.
  capture.messages.clear();
  EXPECT_TRUE(InitNetwork());
  EXPECT_TRUE(capture.messages.empty());
}

}  // namespace
