// Opening files for reading and naming files only once they are complete,
// on a real file system.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "platform/File.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a directory of its own under the system's temporary one. The random part of
// its name keeps runs at the same time apart, and TearDown removes it with whatever the test left
// inside. The helpers take bare names and resolve them against it.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("zc-file-test-" + plat::RandomName());
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // next line of a test can already read the text. Existing content is replaced.
  void Put(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }
  // A missing file reads as "", just like an empty one; tests that care about the difference also
  // look at Names().
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Sorted because a directory is listed in no particular order. Dot files are included, so
  // leftovers of an unfinished write show up here.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path m_dir;
};

TEST_F(FileTest, OnlyRegularFilesOpenAndAFifoNeverBlocks) {
  Put("plain", "0123456789");
  fs::create_directory(Path("folder"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_symlink(Path("plain"), Path("link"));
  struct Case {
    const char* name;
    plat::FileOpen expected;
  };
  // The link is expected to open because its target is a regular file: what counts is the file
  // reached, not the name's own type.
  const Case cases[] = {
      {"plain", plat::FileOpen::Ok},          {"link", plat::FileOpen::Ok},
      {"folder", plat::FileOpen::NotRegular}, {"fifo", plat::FileOpen::NotRegular},
      {"missing", plat::FileOpen::Missing},
  };
  for (const Case& c : cases) {
    // A FIFO without a writer holds a blocking open for ever; the test must
    // not hang with it.
    auto opened = std::async(std::launch::async, [&] {
      plat::InputFile file;
      return file.Open(Path(c.name));
    });
    // Checked before get(), which would wait without a limit.
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name << " blocked";
    EXPECT_EQ(opened.get(), c.expected) << c.name;
  }

  plat::InputFile file;
  ASSERT_EQ(file.Open(Path("plain")), plat::FileOpen::Ok);
  std::uint64_t size = 0;
  ASSERT_TRUE(plat::FileSize(file.Handle(), size));
  EXPECT_EQ(size, 10u);
  char buf[8] = {};
  // Ten bytes from offset 6 leave four, "6789", though eight were asked for.
  EXPECT_EQ(plat::ReadAt(file.Handle(), 6, buf, sizeof buf), 4);  // short only at the end
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(plat::ReadAt(file.Handle(), 0, buf, 3), 3);  // and from any offset again
  EXPECT_EQ(std::string(buf, 3), "012");
}

TEST_F(FileTest, WholeFilesAreReadUpToTheLimit) {
  Put("ten", "0123456789");
  std::string text;
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9.
  EXPECT_EQ(plat::ReadWholeFile(Path("ten"), 10, text), plat::WholeFile::Ok);
  EXPECT_EQ(text, "0123456789");
  // The limit bounds the read; memory goes to what the file holds.
  EXPECT_EQ(plat::ReadWholeFile(Path("ten"), std::uint64_t{1} << 40, text), plat::WholeFile::Ok);
  EXPECT_EQ(text, "0123456789");
  EXPECT_EQ(plat::ReadWholeFile(Path("ten"), 9, text), plat::WholeFile::Unreadable);
  // The text still held the ten digits of the read before, so this shows that a refused read
  // clears it.
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(plat::ReadWholeFile(Path("missing"), 10, text), plat::WholeFile::Missing);
  EXPECT_EQ(plat::ReadWholeFile(m_dir.string(), 10, text), plat::WholeFile::Unreadable);
}

TEST_F(FileTest, AnAtomicFileReplacesTheOldOneOnlyWhenLinked) {
  Put("data", "old");
  // Left by a run that was killed while writing.
  Put(".data.part-abc123", "half");
  Put(".data.new-abc123", "half");
  {
    plat::AtomicFile file;
    ASSERT_TRUE(file.Create(m_dir.string(), "data", 0600));
    EXPECT_EQ(Names(), std::vector<std::string>{"data"}) << "leftovers stay, or the new file has a name";
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Sync());
    // Written and synced, yet the name still leads to the old content; Link() is the step that
    // switches it.
    EXPECT_EQ(Get("data"), "old");
    ASSERT_TRUE(file.Link());
    EXPECT_EQ(Get("data"), "new");
    EXPECT_EQ(fs::status(Path("data")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  {
    plat::AtomicFile dropped;
    ASSERT_TRUE(dropped.Create(m_dir.string(), "data"));
    ASSERT_TRUE(dropped.Write("lost", 4));
  }
  // The second file went out of scope without Link(), so its text is gone: the name keeps "new"
  // and the directory holds nothing else.
  EXPECT_EQ(Get("data"), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"data"});
}

TEST_F(FileTest, ASymlinkIsReplacedInOneStep) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows makes a symbolic link only with a privilege or Developer Mode (Wine 8 makes none), "
                  "and MinGW's std::filesystem cannot read one";
#endif
  fs::create_directory(Path("v1"));
  fs::create_directory(Path("v2"));
  ASSERT_TRUE(plat::ReplaceWithSymlink(m_dir.string(), "current", "v1"));
  EXPECT_EQ(fs::read_symlink(Path("current")), "v1");
  // The name is taken this time, so the call has to replace a link, not just make one. The list
  // below shows that no helper name stays behind.
  ASSERT_TRUE(plat::ReplaceWithSymlink(m_dir.string(), "current", "v2"));
  EXPECT_EQ(fs::read_symlink(Path("current")), "v2");
  EXPECT_EQ(Names(), (std::vector<std::string>{"current", "v1", "v2"}));
}

}  // namespace
