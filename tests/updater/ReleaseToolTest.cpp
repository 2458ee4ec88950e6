// The maker's tool writes what the game reads before it asks: the notes and
// the download size, in a description that every reader accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "../launcher/LauncherTestUtil.h"
#include "fetch/MinisignCheck.h"
#include "platform/File.h"
#include "platform/Version.h"
#include "updater/FileList.h"
#include "updater/ReleaseInfo.h"

namespace {

namespace fs = std::filesystem;
using hoptest::ReadFile;

class ReleaseTool : public ::testing::Test {
 protected:
  // release.sh on the build's bin/ with extra arguments; its exit code.
  int Release(const std::vector<std::string>& extra) {
    // --force is needed because a test calls this several times with the same version and output
    // folder, and the tool refuses a version that is not newer than the published one.
    std::vector<std::string> argv = {"bash",         std::string(ZC_SOURCE_DIR) + "/tools/release.sh",
                                     "--version",    plat::ProgramVersion(),
                                     "--secret-key", hoptest::TestSecretKey(),
                                     "--out",        (m_dir.path() / "out").string(),
                                     "--from",       std::string(ZC_TEST_BASE_DIR),
                                     "--force"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const hoptest::RunResult r = hoptest::Run(argv, {}, m_log, m_log);
    // A run that did not finish gives -1, which matches neither the success (0) nor the refusal
    // (2) the tests expect.
    return r.finished ? r.exitCode : -1;
  }
  fs::path Published(const std::string& name) const { return m_dir.path() / "out/zorvexc" / name; }

  hoptest::TempDir m_dir;
  // Built from m_dir, so it has to stay declared after it: members are initialized in the order of
  // their declaration.
  std::string m_log = (m_dir.path() / "release.log").string();
};

TEST_F(ReleaseTool, WritesTheNotesAndTheArchivesSizeIntoTheSignedDescription) {
  const std::string japanese = "更新が速くなりました。";
  const fs::path notesFile = m_dir.path() / "notes.txt";
  // In a notes file each line is a language code, a space and the text.
  hoptest::WriteFile(notesFile, "en From a file.\nja " + japanese + "\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string en, ja;
  };
  const Case cases[] = {
      {"options", {"--notes-en", "Faster updates.", "--notes-ja", japanese}, "Faster updates.", japanese},
      {"notes file", {"--notes", notesFile.string()}, "From a file.", japanese},
      {"no notes", {}, "", ""},
  };
  // Each case publishes over the one before, so the checks after this loop see the release made
  // without notes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Release(c.args), 0) << ReadFile(m_log);
    const std::string text = ReadFile(Published("release.txt"));
    // The signature is checked over the very text that is parsed next, not over a second reading
    // of the file.
    EXPECT_EQ(VerifyMinisignText(hoptest::TestPublicKey(), ReadFile(Published("release.txt.minisig")), text),
              SignatureCheck::kOk);
    const std::optional<ReleaseInfo> info = ParseReleaseInfo(text);
    ASSERT_TRUE(info) << text;
    // The fields are compared directly, since Notes() would cover a missing language with the
    // other one.
    EXPECT_EQ(info->notesEn, c.en);
    EXPECT_EQ(info->notesJa, c.ja);
    EXPECT_EQ(info->size, fs::file_size(Published(info->archive)));
    // What the readers before the notes ask of a description: within their
    // size cap, and every line a key and a value (the ones they do not know
    // they skip).
    EXPECT_LE(text.size(), kMaxReleaseInfoBytes);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_NE(line.find(' '), std::string::npos) << line;
  }

  // Beside the archive, the same folder file by file: the list the signed
  // description names by its hash, and each file's bytes packed.
  const std::optional<ReleaseInfo> info = ParseReleaseInfo(ReadFile(Published("release.txt")));
  // Stops here if there is no list: info is dereferenced below, and an empty name would make
  // Published() give the folder itself.
  ASSERT_TRUE(info && !info->fileList.empty());
  plat::InputFile listFile;
  ASSERT_EQ(listFile.Open(Published(info->fileList).string()), plat::FileOpen::Ok);
  std::array<unsigned char, kFileHashBytes> digest{};
  ASSERT_TRUE(HashFile(listFile.Handle(), digest));
  std::string hex;
  // Two lower-case digits for each byte, high half first: 0xa7 gives 10, 'a', and then 7, '7'.
  // Lower case matters, as the result is compared as text.
  for (unsigned char b : digest) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  EXPECT_EQ(hex, info->fileListBlake2b);
  std::string why;
  const auto entries = ParseFileList(ReadFile(Published(info->fileList)), why);
  ASSERT_TRUE(entries) << why;
  // The list is the archive's folder: the same entries, sizes and modes.
  const fs::path unpacked = m_dir.path() / "unpacked";
  // tar -C enters a folder but does not create it.
  fs::create_directories(unpacked);
  ASSERT_EQ(hoptest::Run({"tar", "-xzf", Published(info->archive).string(), "-C", unpacked.string()}).exitCode, 0);
  // The iterator below never yields the folder it starts from, but the list has an entry for it,
  // so "." is put in by hand.
  std::set<std::string> listed, archived = {"."};
  for (const auto& e : fs::recursive_directory_iterator(unpacked))
    archived.insert(fs::relative(e.path(), unpacked).string());
  for (const FileEntry& e : *entries) {
    listed.insert(e.path);
    const fs::path there = unpacked / e.path;
    EXPECT_EQ(fs::is_directory(there), e.folder) << e.path;
    // A folder has no bytes of its own to compare and no packed file.
    if (e.folder) continue;
    EXPECT_EQ(fs::file_size(there), e.size) << e.path;
    // A listed mode of 0755 must go with a file its owner can execute, and any other mode with one
    // the owner cannot. The remaining permission bits are not compared.
    EXPECT_EQ(e.mode == 0755u, (fs::status(there).permissions() & fs::perms::owner_exec) != fs::perms::none) << e.path;
    // Packed files are named by the entry's hash, not by its path, so they all lie directly in
    // files/.
    EXPECT_EQ(fs::file_size(Published("files/" + e.blake2b + ".gz")), e.packed) << e.path;
  }
  // The loop visits listed entries only; a file that is in the archive but missing from the list
  // is caught here.
  EXPECT_EQ(listed, archived);
  const fs::path game = m_dir.path() / "game";
  const auto gameEntry =
      std::find_if(entries->begin(), entries->end(), [](const FileEntry& e) { return e.path == "ZorvexC"; });
  hoptest::Run({"gzip", "-dc", Published("files/" + gameEntry->blake2b + ".gz").string()}, {}, game.string());
  // Compared with == inside EXPECT_TRUE so that a mismatch does not print two whole programs, as
  // EXPECT_EQ would.
  EXPECT_TRUE(ReadFile(game) == ReadFile(std::string(ZC_TEST_BASE_DIR) + "/ZorvexC"));
}

TEST_F(ReleaseTool, RefusesNotesThatWouldBreakTheDescription) {
  // Written out as it is, the first text would become two valid lines, a notes-en and a notes-ja,
  // so the parser alone could not tell that anything was wrong. The too-long one is a single byte
  // over the limit.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"line break", {"--notes-en", "one\nnotes-ja two"}},
      {"control character", {"--notes-ja", std::string("bell\a")}},
      {"too long", {"--notes-en", std::string(kMaxReleaseNotesBytes + 1, 'x')}},
      {"missing notes file", {"--notes", (m_dir.path() / "none.txt").string()}},
  };
  for (const auto& [name, args] : cases) {
    // Bad arguments end with 2, apart from the 1 the tool gives when it refuses a version that is
    // not newer.
    EXPECT_EQ(Release(args), 2) << name << ": " << ReadFile(m_log);
    // The output folder is new for this test, so a description found here would come from one of
    // the refused runs.
    EXPECT_FALSE(fs::exists(Published("release.txt"))) << name;
  }
}

}  // namespace
