/*
 * Checks the services the program gets from its platform layer: random numbers, the tick clock,
 * paths, settings, starting programs, message boxes and speech. Several of them keep state for the
 * whole process, such as the seed, the environment and the program's name, so a test sets what it
 * depends on first. The virtual clock and the captures work by scope: while one lives, pauses,
 * boxes or spoken texts are recorded in it, and the test compares the record with what it expects.
 */
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Random.h"
#include "platform/Speech.h"
#include "platform/System.h"

namespace fs = std::filesystem;

namespace {

TEST(Random, FollowsTheClassicRuntimeSequence) {
  plat::srand(1);
  // The first ten numbers of the Microsoft C runtime's rand() after srand(1). Anything that relies
  // on a seed giving the same course of events depends on this exact sequence.
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int v : expected) EXPECT_EQ(plat::rand(), v);
  plat::srand(12345);
  const int first = plat::rand();
  plat::srand(12345);
  EXPECT_EQ(plat::rand(), first);
  for (int i = 0; i < 10000; ++i) {
    const int v = plat::rand();
    // Both ends are allowed: the result has 15 bits, whatever RAND_MAX the system's own library
    // has.
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }
}

TEST(Clock, VirtualClockRecordsPausesAndWrapsUnsigned) {
  {
    // Starts 256 ms before the 32-bit counter wraps. After the pause of 1000 it stands at 744,
    // below the start, but the unsigned difference is still 1000. Elapsed time must therefore be
    // computed by subtraction, not by comparing two readings.
    plat::ScopedVirtualClock vc(0xFFFFFF00u);
    const DWORD start = GetTickCount();
    Sleep(1000);
    EXPECT_EQ(vc.clock.m_sleeps, std::vector<DWORD>{1000});
    EXPECT_EQ(GetTickCount() - start, 1000u);  // across the wrap
    EXPECT_LT(GetTickCount(), start);
  }
  // Back on the real clock: time moves by itself.
  const DWORD a = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Less than the 20 ms slept, to leave room for a coarse tick.
  EXPECT_GE(GetTickCount() - a, 15u);
}

TEST(Paths, BackslashNamesOpenWithTheNativeSeparator) {
  EXPECT_EQ(plat::NativePath("/base\\sound\\menu\\Title.zsd"), "/base/sound/menu/Title.zsd");
  EXPECT_EQ(plat::NativePath("plain/path"), "plain/path");
  EXPECT_FALSE(plat::GetProgramDir().empty());
  // Without a separator at the end, so whoever appends a file name adds one.
  EXPECT_NE(plat::GetProgramDir().back(), '/');
}

TEST(Settings, EnvironmentOverridesTheBuiltInValue) {
  unsetenv("ZC_TEST_SETTING");
  EXPECT_EQ(plat::Setting("ZC_TEST_SETTING", "built-in"), "built-in");
  // A variable that is set but empty counts as not set.
  setenv("ZC_TEST_SETTING", "", 1);
  EXPECT_EQ(plat::Setting("ZC_TEST_SETTING", "built-in"), "built-in");
  setenv("ZC_TEST_SETTING", "http://127.0.0.1:8080", 1);
  EXPECT_EQ(plat::Setting("ZC_TEST_SETTING", "built-in"), "http://127.0.0.1:8080");
  unsetenv("ZC_TEST_SETTING");
}

TEST(Programs, ArgumentsArriveAsGivenWithoutAShell) {
  // An array, not a pointer to a literal, because mkdtemp writes the final name over the X's.
  char templ[] = "/tmp/zc-spawn-XXXXXX";
  const fs::path dir = mkdtemp(templ);
  const fs::path out = dir / "args";
  const fs::path script = dir / "prog with blank";
  // The script writes to a ".part" name and renames it when done, so once the result exists it is
  // complete and the wait below can't read half of it.
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" << out.string()
                        << ".part'\nmv '" << out.string() << ".part' '" << out.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  const pid_t pid = plat::StartProgram(script.string(), {"/A=x y", "$(touch boom)", ";", "*"});
  ASSERT_GT(pid, 0);
  // Looks every 25 ms, 200 times at most, so a program that never writes its result fails the test
  // after about 5 seconds.
  for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::stringstream got;
  got << std::ifstream(out).rdbuf();
  EXPECT_EQ(got.str(), "[/A=x y][$(touch boom)][;][*]");
  EXPECT_FALSE(fs::exists(dir / "boom"));
  // A program that can't be started is reported by the call itself, as -1 in place of a process
  // id.
  EXPECT_EQ(plat::StartProgram((dir / "missing").string(), {}), -1);
  fs::remove_all(dir);
}

TEST(Messages, CaptionIsTheProgramNameUnlessGiven) {
  plat::SetAppName("ZorvexC");
  plat::MessageCapture capture;
  plat::MessageBox("接続に失敗しました。");
  // An empty caption that is given stays empty; only a caption left out becomes the program's
  // name. Blanks are kept too, as the next call shows.
  plat::MessageBox("text", std::string(""));
  plat::MessageBox("text", std::string(" lol "));
  ASSERT_EQ(capture.messages.size(), 3u);
  EXPECT_EQ(capture.messages[0].caption, "ZorvexC");
  EXPECT_EQ(capture.messages[0].text, "接続に失敗しました。");
  EXPECT_EQ(capture.messages[1].caption, "");
  EXPECT_EQ(capture.messages[2].caption, " lol ");
}

// Nobody reads a message box to a player without a screen reader, so the
// box says itself; with one running it stays quiet.
TEST(Messages, SaidUnlessAScreenReaderReadsThem) {
  for (bool screenReader : {false, true}) {
    speech::SpeechCapture said(screenReader);
    plat::MessageCapture shown;
    plat::MessageBox("Err\r\n");
    // The caption is not spoken, only the text and then the hint on how to close the box.
    plat::MessageBox("接続に失敗しました。", std::string(""));
    ASSERT_EQ(shown.messages.size(), 2u);
    const std::vector<std::string> expected =
        screenReader ? std::vector<std::string>{}
                     : std::vector<std::string>{"Err\r\n", "Press Enter to close this message.", "接続に失敗しました。",
                                                "Press Enter to close this message."};
    EXPECT_EQ(said.Texts(), expected) << "screen reader " << screenReader;
  }
}

// What a box shows and says of any text, a server's answer above all.
TEST(Messages, BoxTextReplacesControlsAndKeepsFortyLinesOfTwoThousandCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string dots = "\xE2\x80\xA6";
  auto lines = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
  };
  struct Case {
    const char* name;
    std::string text, shown;
  };
  // Tabs and line ends stay; other controls become one replacement character each, also the
  // two-byte C2 85. Text stops after 2000 characters, counted as characters and not bytes: 1999
  // letters leave room for one of the two Japanese ones. Dots mark a line cut in its middle, so a
  // cut exactly at a line's end has none. The lines left out are counted in the last line, 100 -
  // 40 = 60.
  const std::vector<Case> cases = {
      {"ordinary answer", "Registered.\r\nRank 3\r\n", "Registered.\r\nRank 3\r\n"},
      {"NUL inside", std::string("nul[\0]after", 11), "nul[" + fffd + "]after"},
      {"other controls",
       "a\x01\x1B[2Jb\x7F\xC2\x85"
       "c\td",
       "a" + fffd + fffd + "[2Jb" + fffd + fffd + "c\td"},
      {"exactly the limit", std::string(2000, 'a'), std::string(2000, 'a')},
      {"one character over", std::string(2001, 'a'), std::string(2000, 'a') + dots},
      {"cut between characters, never inside one", std::string(1999, 'a') + "日本\r\n",
       std::string(1999, 'a') + "日" + dots},
      {"long line, then more", std::string(2500, 'a') + "\r\nsecond\r\nthird\r\n",
       std::string(2000, 'a') + dots + "\r\nand 2 more lines"},
      {"cut at a line's end", std::string(2000, 'a') + "\r\nsecond\r\n",
       std::string(2000, 'a') + "\r\nand 1 more line"},
      {"forty lines fit", lines(40), lines(40)},
      {"a hundred lines", lines(100), lines(40).substr(0, lines(40).size() - 2) + "\r\nand 60 more lines"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(plat::BoxText(tc.text), tc.shown);
  }
  // What is shown is also what is said, in the player's language.
  speech::SpeechCapture said;
  plat::MessageCapture shown;
  plat::MessageBox(lines(100));
  ASSERT_EQ(shown.messages.size(), 1u);
  EXPECT_EQ(said.Texts(), (std::vector<std::string>{shown.messages[0].text, "Press Enter to close this message."}));
}

TEST(Messages, LinesWrapAtABlankOrBetweenCharacters) {
  // One column per character.
  const auto columns = [](const std::string& s) {
    int n = 0;
    // Skips UTF-8 continuation bytes (10xxxxxx), so a Japanese character of three bytes counts as
    // one column.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  // The width is 5. "two words" would take 9 columns, so the line breaks at the blank, which is
  // dropped. A word that is too long by itself is cut after five characters, and line breaks
  // already in the text stay.
  const struct {
    const char* text;
    const char* wrapped;
  } cases[] = {
      {"short", "short"},
      {"two words here", "two\nwords\nhere"},
      {"abcdefghijkl", "abcde\nfghij\nkl"},
      {"日本語の長い行です", "日本語の長\nい行です"},
      {"ab cdefghij\nxy", "ab\ncdefg\nhij\nxy"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::WrapLines(c.text, 5, columns), c.wrapped) << c.text;
}

TEST(Speech, SpokenLinesHoldOneSentenceEach) {
  const struct {
    const char* text;
    const char* spoken;
  } cases[] = {
      {"Game over.", "Game over."},
      {"Registered. Rank 3 of 40.", "Registered.\nRank 3 of 40."},
      {"Sign in to the score server at 127.0.0.1. Type your name?  Then Enter!",
       "Sign in to the score server at 127.0.0.1.\nType your name?\nThen Enter!"},
      {"one\r\ntwo\nthree\rfour", "one\ntwo\nthree\nfour"},
      {"  spaced \r\n\r\n\n  lines  \n", "spaced\nlines"},
      {"\xE7\x99\xBB\xE9\x8C\xB2\xE3\x80\x82 OK", "\xE7\x99\xBB\xE9\x8C\xB2\xE3\x80\x82\nOK"},
      {"\r\n \n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(speech::SpokenLines(c.text), c.spoken) << c.text;
}

}  // namespace
