// Versions are ordered number by number, and a release description is read
// only when it is whole and well-formed.
#include <gtest/gtest.h>

#include "updater/FileList.h"
#include "updater/ReleaseInfo.h"

namespace {

TEST(ReleaseVersion, ParsesOnlyThreePlainNumbersAndOrdersThemNumerically) {
  // Each string breaks a single rule: too few or too many parts, an empty part, a leading zero, a
  // trailing space, a letter in front, a minus sign, or a part of ten digits. 1234567890 would
  // still fit in 32 bits, so that last one is not refused for overflowing.
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "1..3", ".1.2", "1.2.", "01.2.3", "1.2.3 ", "v1.2.3", "1.2.-3", "1234567890.0.0"})
    EXPECT_FALSE(ParseVersion(bad)) << bad;
  // A zero standing alone is a valid part, although "01" above is not.
  ASSERT_TRUE(ParseVersion("0.0.0"));
  // Nine digits in a part are accepted, one fewer than the refused string above has.
  ASSERT_TRUE(ParseVersion("999999999.10.0"));

  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"1.0.0", "1.0.0", 0},   {"1.0.1", "1.0.0", 1},  {"1.0.9", "1.0.10", -1},  // not by text
      {"2.0.0", "1.99.99", 1}, {"0.9.0", "1.0.0", -1}, {"1.10.0", "1.9.5", 1},
  };
  for (const Case& c : cases) {
    // Both results are dereferenced unchecked, so each string in the table has to be a valid
    // version.
    const int got = CompareVersions(*ParseVersion(c.a), *ParseVersion(c.b));
    // Only the sign of the result counts: a result of -7 becomes 0 - 1 = -1, so CompareVersions is
    // free to return any magnitude.
    EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
  }
}

TEST(ReleaseDescription, ReadsAWholeOneAndRefusesAnythingElse) {
  const std::string hash(128, 'a');
  // The last line has a key the reader does not know. It has to be skipped, not refused, so that
  // later releases can add keys.
  const std::string good = "zorvexc-release 1\nversion 1.2.3\narchive zorvexc-1.2.3.tar.gz\nsize 42\nblake2b " + hash +
                           "\nlater-key whatever\n";
  const std::optional<ReleaseInfo> info = ParseReleaseInfo(good);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, "1.2.3");
  EXPECT_EQ(info->archive, "zorvexc-1.2.3.tar.gz");
  EXPECT_EQ(info->size, 42u);
  EXPECT_EQ(info->blake2b, hash);

  // Changes the first occurrence of from and leaves the rest intact, so each case has one defect.
  // from must occur in good: otherwise find gives npos and replace throws.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // The hash cases keep to one fault each: substr(1) leaves 127 digits, and the capital A differs
  // from the good hash in case alone. The last text passes the size cap by the whole length of
  // good, so it stays too long if the cap is changed.
  const std::pair<const char*, std::string> bad[] = {
      {"other format", replaced("zorvexc-release 1", "zorvexc-release 2")},
      {"bad version", replaced("version 1.2.3", "version 1.2")},
      {"archive in another folder", replaced("archive zorvexc", "archive ../zorvexc")},
      {"hidden archive", replaced("archive zorvexc", "archive .zorvexc")},
      {"size not a number", replaced("size 42", "size 4x")},
      {"short hash", replaced(hash, hash.substr(1))},
      {"upper-case hash", replaced(hash, std::string(128, 'A'))},
      {"no version", replaced("version 1.2.3\n", "")},
      {"no hash", replaced("blake2b " + hash + "\n", "")},
      {"line without value", replaced("later-key whatever", "later-key")},
      {"too long", good + std::string(kMaxReleaseInfoBytes, '\n')},
  };
  for (const auto& [name, text] : bad) EXPECT_FALSE(ParseReleaseInfo(text)) << name;
}

TEST(ReleaseDescription, NotesAreOptionalOneLineEachAndFallBackToTheOtherLanguage) {
  const std::string base = "zorvexc-release 1\nversion 1.2.3\narchive zorvexc-1.2.3.tar.gz\nsize 42\nblake2b " +
                           std::string(128, 'a') + "\n";
  const std::optional<ReleaseInfo> none = ParseReleaseInfo(base);
  ASSERT_TRUE(none);
  // Missing notes give an empty string; they do not make the description invalid.
  EXPECT_EQ(none->Notes("en"), "");

  const std::optional<ReleaseInfo> both =
      ParseReleaseInfo(base + "notes-en Faster updates.\nnotes-ja 更新が速くなりました。\n");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->Notes("en"), "Faster updates.");
  EXPECT_EQ(both->Notes("ja"), "更新が速くなりました。");
  const std::optional<ReleaseInfo> english = ParseReleaseInfo(base + "notes-en Only English.\n");
  ASSERT_TRUE(english);
  // Asking for a language without notes gives the other language's, so an empty result means that
  // there are none at all.
  EXPECT_EQ(english->Notes("ja"), "Only English.");

  EXPECT_FALSE(ParseReleaseInfo(base + "notes-en a\tb\n")) << "control character";
  // The limit is inclusive: one byte over is refused, and exactly the limit is accepted below.
  // That also needs kMaxReleaseInfoBytes to leave room for the longest note beside the other
  // lines.
  EXPECT_FALSE(ParseReleaseInfo(base + "notes-en " + std::string(kMaxReleaseNotesBytes + 1, 'x') + "\n"));
  EXPECT_TRUE(ParseReleaseInfo(base + "notes-en " + std::string(kMaxReleaseNotesBytes, 'x') + "\n"));
}

TEST(ReleaseDescription, NamesAFileListOnlyWithItsHash) {
  // Differs from the archive's hash in base, so that a reader mixing up the two would be noticed.
  const std::string hash(128, 'b');
  const std::string base = "zorvexc-release 1\nversion 1.2.3\narchive zorvexc-1.2.3.tar.gz\nsize 42\nblake2b " +
                           std::string(128, 'a') + "\n";
  const std::optional<ReleaseInfo> listed =
      ParseReleaseInfo(base + "files files-1.2.3.txt\nfiles-blake2b " + hash + "\n");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->fileList, "files-1.2.3.txt");
  EXPECT_EQ(listed->fileListBlake2b, hash);
  // Without a usable pair the release is still read: its archive is there.
  for (const std::string& extra : {std::string("files files-1.2.3.txt\n"), "files-blake2b " + hash + "\n",
                                   "files ../files.txt\nfiles-blake2b " + hash + "\n"}) {
    const std::optional<ReleaseInfo> info = ParseReleaseInfo(base + extra);
    ASSERT_TRUE(info) << extra;
    // An empty fileList is the sign that there is no list to use, even when one half of the pair
    // was given.
    EXPECT_EQ(info->fileList, "") << extra;
  }
}

TEST(FileListText, ReadsFoldersAndFilesAndRefusesPathsThatLeaveTheNewFolder) {
  const std::string hash(128, 'c');
  const std::string head = "zorvexc-files 1\nd 755 1700000000 .\nd 755 1700000000 sound\n";
  std::string why;
  // The fields after f are mode, time, size, packed size, hash and path. The path comes last and
  // runs to the end of the line, which is why it may hold a space.
  const auto entries = ParseFileList(
      head + "f 755 1700000001 12 30 " + hash + " ZorvexC\nf 644 1700000000 0 20 " + hash + " sound/a b.zsd\n", why);
  ASSERT_TRUE(entries) << why;
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_TRUE((*entries)[1].folder);
  // The mode is read as octal: the text 755 becomes 0755, which is 493 in decimal.
  EXPECT_EQ((*entries)[2].mode, 0755u);
  EXPECT_EQ((*entries)[2].size, 12u);
  // The packed size may exceed the real one. Even the empty file in the next entry has 20 packed
  // bytes, the length of a gzip stream with nothing in it.
  EXPECT_EQ((*entries)[2].packed, 30u);
  EXPECT_EQ((*entries)[2].mtime, 1700000001);
  EXPECT_EQ((*entries)[3].path, "sound/a b.zsd");

  // Everything but the path is well-formed here, so a refusal can only come from the path.
  const auto file = [&](const std::string& path) { return "f 644 1700000000 3 23 " + hash + " " + path + "\n"; };
  // These lines follow head, so "." and "sound" are already listed while "image" is not. Mode 4755
  // is 755 with the set-user-ID bit added.
  const std::pair<const char*, std::string> bad[] = {
      {"absolute", file("/etc/passwd")},
      {"up", file("../ZorvexC")},
      {"up inside", file("sound/../../ZorvexC")},
      {"dot", file("./ZorvexC")},
      {"empty name", file("sound//a.zsd")},
      {"trailing slash", file("sound/")},
      {"backslash", file("..\\ZorvexC")},
      {"control character", file("a\tb")},
      {"folder not listed", file("image/a.png")},
      {"listed twice", file("x") + file("x")},
      {"file as a folder", file("x") + file("x/y")},
      {"a file for the folder itself", file(".")},
      {"folder up", "d 755 1700000000 ..\n"},
      {"other mode", "f 4755 1700000000 3 23 " + hash + " x\n"},
      {"short hash", "f 644 1700000000 3 23 " + hash.substr(1) + " x\n"},
      {"no path", "f 644 1700000000 3 23 " + hash + "\n"},
      {"size not a number", "f 644 1700000000 -3 23 " + hash + " x\n"},
      {"no packed size", "f 644 1700000000 3 " + hash + " x\n"},
      {"unknown kind", "l 644 1700000000 x\n"},
  };
  for (const auto& [name, lines] : bad) EXPECT_FALSE(ParseFileList(head + lines, why)) << name;
  EXPECT_FALSE(ParseFileList("zorvexc-files 2\n", why));
}

}  // namespace
