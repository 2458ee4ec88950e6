// The Windows side of platform/'s files, folders, processes and environment,
// run under Wine in the Windows build.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/System.h"
#include "platform/WindowSearch.h"
#include "platform/windows/Utf16.h"

namespace fs = std::filesystem;

namespace {

// Paths in UTF-8, as the programs keep them.
fs::path P(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
// The way back from P. It goes through u8string because string() would convert to the code page
// and could lose characters.
std::string U8(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

class Win32FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::MakeUniqueFolder((fs::temp_directory_path() / "zc-win32-").string(), m_dir));
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so a file that is still held open cannot make
    // the cleanup itself blow up.
    std::error_code ec;
    fs::remove_all(P(m_dir), ec);
  }
  std::string Path(const std::string& name) const { return m_dir + "\\" + name; }
  // Reads at most 1 MiB (1 << 20 bytes). A failed read is reported but does not stop the test, and
  // the caller still gets a string to compare.
  static std::string Read(const std::string& path) {
    std::string text;
    EXPECT_EQ(plat::ReadWholeFile(path, 1 << 20, text), plat::WholeFile::Ok) << path;
    return text;
  }
  // Counts what lies directly in the folder, hidden part files included, so the tests can tell
  // that no leftovers remain.
  std::size_t Entries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(P(m_dir))) ++n;
    return n;
  }
  std::string m_dir;
};

TEST_F(Win32FileTest, OnlyFilesOnADiskOpenAndAPipeOrDeviceNeverBlocks) {
  // The temporary stream is destroyed at the end of the statement, so the text is written and the
  // file closed before it is opened below.
  std::ofstream(P(Path("plain.txt"))) << "hello";
  plat::InputFile file;
  EXPECT_EQ(file.Open(Path("plain.txt")), plat::FileOpen::Ok);
  EXPECT_EQ(file.Open(Path("missing.txt")), plat::FileOpen::Missing);
  // Windows reports a missing folder with a different error code from a missing file; both have to
  // come out as Missing.
  EXPECT_EQ(file.Open(Path("no-folder\\missing.txt")), plat::FileOpen::Missing);
  EXPECT_EQ(file.Open(m_dir), plat::FileOpen::NotRegular);
  EXPECT_EQ(file.Open("NUL"), plat::FileOpen::NotRegular);
  // A pipe nobody writes to: reading it would wait for ever.
  const std::wstring pipeName = L"\\\\.\\pipe\\zc-win32-test-" + std::to_wstring(::GetCurrentProcessId());
  // Nothing is ever written to this pipe. The process id in its name keeps two runs at the same
  // time apart.
  const HANDLE pipe = ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  auto opened = std::async(std::launch::async, [&] {
    plat::InputFile p;
    return p.Open(plat::Narrow(pipeName));
  });
  ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(opened.get(), plat::FileOpen::NotRegular);
  ::CloseHandle(pipe);
}

TEST_F(Win32FileTest, NamesOutsideTheCodePageSurviveTheWholeRoad) {
  const std::string folder = Path("\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96 \xC3\xA9");  // "セーブ é"
  // Neither level exists yet, so one call has to make both the folder and the one inside it.
  ASSERT_TRUE(plat::MakeFolders(folder + "\\inner", 0755));
  plat::AtomicFile out;
  ASSERT_TRUE(out.Create(folder + "\\inner", "\xE5\x90\x8D\xE5\x89\x8D.ini"));
  ASSERT_TRUE(out.Write("abc", 3));
  ASSERT_TRUE(out.Sync());
  ASSERT_TRUE(out.Link());
  out.Close();
  EXPECT_EQ(Read(folder + "\\inner\\\xE5\x90\x8D\xE5\x89\x8D.ini"), "abc");
  // Asks the file system library instead of plat, so a name garbled the same way on writing and on
  // reading would still be noticed.
  EXPECT_TRUE(fs::exists(P(folder + "\\inner\\\xE5\x90\x8D\xE5\x89\x8D.ini")));

  // The game finds its sounds and pictures from its working folder, which
  // sits under the player's own folder: its name comes back whole.
  const fs::path before = fs::current_path();
  fs::current_path(P(folder));
  const std::string cwd = plat::GetCurrentDir();
  // The working folder belongs to the whole process, and Windows does not delete a folder that is
  // in use as one, so it is put back before anything is checked.
  fs::current_path(before);
  const std::string tail = "\\\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96 \xC3\xA9";
  // The length is compared first: with a shorter cwd the subtraction would wrap round to a huge
  // offset and compare would throw.
  EXPECT_TRUE(cwd.size() > tail.size() && cwd.compare(cwd.size() - tail.size(), tail.size(), tail) == 0) << cwd;
}

TEST_F(Win32FileTest, AnAtomicFileReplacesTheOldOneOnlyWhenLinkedAndLeavesNothingElse) {
  std::ofstream(P(Path("profile.ini"))) << "old";
  // What a killed run left behind goes when the next one starts.
  std::ofstream(P(Path(".profile.ini.part-stale12345"))) << "half";
  {
    plat::AtomicFile out;
    ASSERT_TRUE(out.Create(m_dir, "profile.ini"));
    EXPECT_FALSE(fs::exists(P(Path(".profile.ini.part-stale12345"))));
    ASSERT_TRUE(out.Write("new", 3));
    EXPECT_EQ(Read(Path("profile.ini")), "old");
    out.Close();  // never linked: gone
  }
  EXPECT_EQ(Read(Path("profile.ini")), "old");
  // Only profile.ini is left: the stale part went at Create, and the unlinked one at Close.
  EXPECT_EQ(Entries(), 1u);

  plat::AtomicFile out;
  ASSERT_TRUE(out.Create(m_dir, "profile.ini"));
  ASSERT_TRUE(out.Write("new", 3));
  // Link has to replace the existing profile.ini, not fail because the name is taken.
  ASSERT_TRUE(out.Link());
  // The handle stays open after the rename and still reads the bytes.
  char buf[3] = {};
  EXPECT_EQ(plat::ReadAt(out.Handle(), 0, buf, 3), 3);
  out.Close();
  EXPECT_EQ(Read(Path("profile.ini")), "new");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(Win32FileTest, AFileMadeReadOnlyCanNeitherBeWrittenNorRenamedByOthers) {
  plat::AtomicFile out;
  ASSERT_TRUE(out.Create(m_dir, "Refitter.exe"));
  ASSERT_TRUE(out.Write("MZ-checked", 10));
  ASSERT_TRUE(out.MakeReadOnly());
  std::string part;
  // The part's name is not known here, so it is found by listing the folder, where it is the only
  // entry.
  for (const auto& e : fs::directory_iterator(P(m_dir))) part = U8(e.path());
  ASSERT_FALSE(part.empty());
  EXPECT_EQ(part.substr(part.size() - 4), ".exe") << "a part that is started must look like a program";
  // Nobody can change the bytes that are checked, nor put another file
  // under the name they are started from.
  const HANDLE writer =
      ::CreateFileW(plat::Widen(part).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  // That open offers every kind of sharing, so the refusal cannot come from its own share flags.
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  // No moved.exe exists, so the move cannot fail because its target is taken.
  EXPECT_FALSE(::MoveFileExW(plat::Widen(part).c_str(), plat::Widen(Path("moved.exe")).c_str(), 0));
  EXPECT_FALSE(out.Write("x", 1)) << "the handle can still write";
  char buf[10] = {};
  EXPECT_EQ(plat::ReadAt(out.Handle(), 0, buf, 10), 10);
  EXPECT_EQ(std::string(buf, 10), "MZ-checked");
  // The rename refused to others above must still work through the object that holds the file.
  ASSERT_TRUE(out.Link());
  out.Close();
  EXPECT_EQ(Read(Path("Refitter.exe")), "MZ-checked");
}

TEST_F(Win32FileTest, FoldersLocksAndUniqueFiles) {
  EXPECT_TRUE(plat::CanWriteIn(m_dir));
  EXPECT_EQ(Entries(), 0u) << "the probe is gone";
  EXPECT_FALSE(plat::CanWriteIn(Path("missing")));
  EXPECT_FALSE(plat::UserConfigFolder().empty());

  std::string unique;
  ASSERT_TRUE(plat::WriteUniqueFile(Path("conf-"), "[general]\n", unique));
  EXPECT_EQ(Read(unique), "[general]\n");

  // The second holder waits until the first lets go.
  auto first = std::make_unique<plat::FileLock>();
  // Held by pointer so that reset() can let the lock go in the middle of the test.
  ASSERT_TRUE(first->Take(Path("lock")));
  auto second = std::async(std::launch::async, [&] {
    plat::FileLock lock;
    return lock.Take(Path("lock"));
  });
  // The timeout is the wanted result: after 300 ms Take is still waiting rather than returning
  // false.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  first.reset();
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(second.get());
}

TEST(Win32System, ProgramFolderEnvironmentAndWipe) {
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  EXPECT_EQ(U8(fs::path(self).parent_path()), plat::GetProgramDir());
  EXPECT_TRUE(plat::IsExecutable(plat::Narrow(self)));
  // Cuts off the four characters of ".exe": a program named without its extension must be found
  // too.
  EXPECT_TRUE(plat::IsExecutable(plat::Narrow(self).substr(0, plat::Narrow(self).size() - 4)));
  EXPECT_FALSE(plat::IsExecutable(plat::GetProgramDir()));

  // Seen by the C runtime (getenv) and by the system (what OpenAL Soft and
  // child processes read).
  plat::SetEnv("ZC_WIN32_TEST", "\xC3\xA9t\xC3\xA9");
  // Only presence is checked here; the text itself is compared through the wide call below.
  EXPECT_STREQ(std::getenv("ZC_WIN32_TEST") ? "set" : "unset", "set");
  wchar_t value[32] = {};
  // On success the call returns the length without the terminator: five bytes of UTF-8 become
  // three UTF-16 units. It returns 0 once the variable is gone.
  EXPECT_EQ(::GetEnvironmentVariableW(L"ZC_WIN32_TEST", value, 32), 3u);
  EXPECT_EQ(std::wstring(value), L"\u00e9t\u00e9");
  plat::UnsetEnv("ZC_WIN32_TEST");
  EXPECT_EQ(std::getenv("ZC_WIN32_TEST"), nullptr);
  EXPECT_EQ(::GetEnvironmentVariableW(L"ZC_WIN32_TEST", value, 32), 0u);

  char secret[] = "password";
  // sizeof counts the terminator as well, so 9 - 1 = 8 bytes are wiped, just the letters.
  plat::WipeBytes(secret, sizeof secret - 1);
  EXPECT_EQ(std::string(secret, sizeof secret - 1), std::string(8, '\0'));
}

TEST(Win32Process, ProgramsRunWithTheirArgumentsAndExitCode) {
  // cmd.exe's "exit" hands back its number: the argument arrived whole.
  const std::string input = U8(fs::temp_directory_path() / "zc-win32-input.txt");
  std::ofstream(P(input)) << "text";
  plat::InputFile in;
  ASSERT_EQ(in.Open(input), plat::FileOpen::Ok);
  // Starts at a value the child does not return, so the 7 can only have come from its exit.
  int code = -1;
  ASSERT_TRUE(plat::RunWithInput("cmd", {"/c", "exit 7"}, in.Handle(), code));
  EXPECT_EQ(code, 7);
  // Closed before the removal, since an open handle can keep Windows from deleting the file.
  in.Close();
  fs::remove(P(input));
  // A program that cannot be started is reported by the return value, not by an exit code.
  EXPECT_FALSE(plat::RunWithInput("zc-no-such-program", {}, plat::kNoFile, code));

  // ping waits about a second between its three tries, so the child lives long enough to be seen
  // running.
  const plat::ProcessId pid = plat::StartProgram("C:\\windows\\system32\\cmd.exe", {"/c", "ping -n 3 127.0.0.1 >NUL"});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(plat::ProcessAlive(pid));
  // Polls for at most 200 x 100 ms, about 20 seconds, and stops as soon as the child has ended.
  for (int i = 0; i < 200 && plat::ProcessAlive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(plat::ProcessAlive(pid));
  EXPECT_EQ(plat::StartProgram(plat::GetProgramDir() + "\\zc-no-such-program.exe", {}), -1);
}

}  // namespace
