// The proof of origin: only a file signed with our key, unchanged, with an
// intact signature and trusted comment passes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>
#include <string>
#include <vector>

#include "fetch/MinisignCheck.h"
#include "LauncherTestUtil.h"

namespace {

using hoptest::Sign;
using hoptest::TestPublicKey;
using hoptest::TestSecretKey;

// Replaces line n (0-based) of a .minisig text.
std::string WithLine(const std::string& sig, size_t n, const std::string& line) {
  std::vector<std::string> lines;
  std::istringstream in(sig);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // at() throws if the text has no line n. Each line is written back with its own newline, so the
  // result ends in one whether or not the input did.
  lines.at(n) = line;
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The same text with Windows line ends.
std::string WithCrlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string LineOf(const std::string& sig, size_t n) {
  std::istringstream in(sig);
  std::string l;
  for (size_t i = 0; i <= n; ++i) std::getline(in, l);
  return l;
}

// The buffer starts at the length of the text, which is more than enough since four characters
// give three bytes, and is then cut to the decoded length: a 56-character key line becomes 42
// bytes.
std::vector<unsigned char> Decode(const std::string& b64) {
  std::vector<unsigned char> bin(b64.size());
  size_t len = 0;
  sodium_base642bin(bin.data(), bin.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  bin.resize(len);
  return bin;
}

std::string Encode(const std::vector<unsigned char>& bin) {
  std::string out(sodium_base64_encoded_len(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bin.data(), bin.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the closing NUL, which must not end up in a signature line: 42 bytes
  // ask for 57 characters and 56 are kept.
  out.resize(out.size() - 1);
  return out;
}

// The keys, files and signatures are made once and shared by the tests, so a test must leave them
// unchanged and write its own files under other names in s_dir.
class SignatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // sodium_init returns 1 when the library is already set up, so only a negative value is a
    // failure.
    ASSERT_GE(sodium_init(), 0);
    s_dir = new hoptest::TempDir();
    // Large enough that the prehashed check reads it in several pieces.
    std::string content(200 * 1024 + 17, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
    s_file = *s_dir / "Refitter.exe";
    hoptest::WriteFile(s_file, content);
    s_tampered = *s_dir / "tampered";
    // Flips one bit in the middle (byte 102400 goes from 3 to 2) and keeps the length, so only the
    // content can give the change away.
    content[100 * 1024] ^= 1;
    hoptest::WriteFile(s_tampered, content);
    s_key = TestPublicKey();
    // Writes other.pub and other.sec into the folder, so it has to run before the signing with
    // other.sec below.
    s_otherKey = hoptest::MakeKeyPair(*s_dir, "other");
    s_prehashed = Sign(TestSecretKey(), s_file);
    s_legacy = Sign(TestSecretKey(), s_file, true);
    s_byOther = Sign(*s_dir / "other.sec", s_file);
  }
  static void TearDownTestSuite() { delete s_dir; }

  static inline hoptest::TempDir* s_dir = nullptr;
  static inline std::string s_file, s_tampered, s_key, s_otherKey, s_prehashed, s_legacy, s_byOther;
};

TEST_F(SignatureTest, OnlyOurKeyOverTheUnchangedFilePasses) {
  // The other key's signature with our key id put in: the id alone must not
  // be what lets a file through.
  std::vector<unsigned char> forged = Decode(LineOf(s_byOther, 1));
  const std::vector<unsigned char> ourKey = Decode(s_key);
  // In both the key and the signature line, two algorithm bytes come first and the eight bytes of
  // the key id follow, hence the range 2 to 10.
  std::copy(ourKey.begin() + 2, ourKey.begin() + 10, forged.begin() + 2);
  const std::string forgedSig = WithLine(s_byOther, 1, Encode(forged));

  struct Case {
    const char* name;
    std::string key;
    std::string sig;
    std::string file;
    SignatureCheck expected;
  };
  // The expected values also pin down which check refuses: a foreign key id gives kWrongKey, but
  // with our id put in the signature itself is tested and gives kFileMismatch. A changed trusted
  // comment leaves the file's signature valid, so it has its own result.
  const Case cases[] = {
      {"prehashed", s_key, s_prehashed, s_file, SignatureCheck::kOk},
      {"legacy", s_key, s_legacy, s_file, SignatureCheck::kOk},
      {"CRLF line ends", s_key, WithCrlf(s_prehashed), s_file, SignatureCheck::kOk},
      {"prehashed, tampered file", s_key, s_prehashed, s_tampered, SignatureCheck::kFileMismatch},
      {"legacy, tampered file", s_key, s_legacy, s_tampered, SignatureCheck::kFileMismatch},
      {"other key", s_key, s_byOther, s_file, SignatureCheck::kWrongKey},
      {"other key posing as ours", s_key, forgedSig, s_file, SignatureCheck::kFileMismatch},
      {"other key trusted", s_otherKey, s_prehashed, s_file, SignatureCheck::kWrongKey},
      {"trusted comment changed", s_key, WithLine(s_prehashed, 2, "trusted comment: zorvexc updater 9.9"), s_file,
       SignatureCheck::kBadComment},
      {"missing file", s_key, s_prehashed, *s_dir / "nothing", SignatureCheck::kUnreadableFile},
  };
  for (const Case& c : cases) EXPECT_EQ(VerifyMinisignFile(c.key, c.sig, c.file), c.expected) << c.name;
}

TEST_F(SignatureTest, TheCheckStaysWithTheOpenFileWhateverIsRenamedOntoItsName) {
  const std::string copy = *s_dir / "held";
  hoptest::WriteFile(copy, hoptest::ReadFile(s_file));
  const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string swapped = *s_dir / "swapped";
  hoptest::WriteFile(swapped, hoptest::ReadFile(s_tampered));
  // The rename moves the name to the tampered file, while fd still refers to the file opened
  // before. It works on a copy because the other tests need s_file.
  ASSERT_EQ(std::rename(swapped.c_str(), copy.c_str()), 0);
  EXPECT_EQ(VerifyMinisignFd(s_key, s_prehashed, fd), SignatureCheck::kOk);
  EXPECT_EQ(VerifyMinisignFd(s_key, s_legacy, fd), SignatureCheck::kOk);  // read again from the start
  // Opening by name now finds the tampered file, which proves that the swap took place.
  EXPECT_EQ(VerifyMinisignFile(s_key, s_prehashed, copy), SignatureCheck::kFileMismatch);
  ::close(fd);
}

// A legacy signature covers the whole file, which a check must hold in
// memory; a forged one that carries our key id over a huge file is refused
// without reading it, so memory stays bounded whatever the file's size.
TEST_F(SignatureTest, LegacySignaturesOverHugeFilesAreRefusedWithBoundedMemory) {
  const std::string huge = *s_dir / "huge";
  {
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 160LL * 1024 * 1024), 0);  // sparse: costs no disk
    ::close(fd);
  }
  // The check runs in a child process so that its peak memory can be read apart from that of the
  // test program. The child leaves through _exit, so it never returns into the test framework.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool refused = VerifyMinisignFile(s_key, s_legacy, huge) == SignatureCheck::kTooLarge;
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not refused as too large";
  rusage usage{};
  // RUSAGE_CHILDREN covers only children already waited for, so this must follow waitpid. The peak
  // is that of the largest child, not a sum, so earlier minisign runs add nothing to it.
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  // Holding the whole file would take at least 163840 KiB, well above the limit of 98304.
  EXPECT_LT(usage.ru_maxrss, 96L * 1024) << "peak memory in KiB of the check";
  // The prehashed form has no such limit.
  EXPECT_EQ(VerifyMinisignFile(s_key, s_prehashed, huge), SignatureCheck::kFileMismatch);
}

TEST_F(SignatureTest, MalformedSignaturesAndKeysAreRefused) {
  const std::string sig = s_prehashed;
  std::vector<unsigned char> unknownAlg = Decode(LineOf(sig, 1));
  unknownAlg[1] = 'X';
  // Each entry spoils a valid signature in one way. To drop the last line, the search for a
  // newline starts before the final one: in "a\nb\n" it finds index 1, and "a\n" remains. The cuts
  // at 60 and 40 characters fall on multiples of four, so the rest still decodes and is merely too
  // short.
  const std::pair<const char*, std::string> badSignatures[] = {
      {"empty", ""},
      {"half", sig.substr(0, sig.size() / 2)},
      {"without the global signature", sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1)},
      {"signature line cut short", WithLine(sig, 1, LineOf(sig, 1).substr(0, 60))},
      {"global signature cut short", WithLine(sig, 3, LineOf(sig, 3).substr(0, 40))},
      {"not base64", WithLine(sig, 1, std::string(LineOf(sig, 1).size(), '!'))},
      {"no untrusted comment", WithLine(sig, 0, "comment: x")},
      {"no trusted comment", WithLine(sig, 2, "comment: zorvexc updater")},
      {"unknown algorithm", WithLine(sig, 1, Encode(unknownAlg))},
  };
  for (const auto& [name, text] : badSignatures)
    EXPECT_EQ(VerifyMinisignFile(s_key, text, s_file), SignatureCheck::kBadSignature) << name;

  std::vector<unsigned char> notEd = Decode(s_key);
  notEd[1] = 'X';
  // The signature and file are valid here, so only the key can be at fault: empty, too short,
  // three bytes too long, or with an unknown algorithm.
  for (const std::string& key : {std::string(), s_key.substr(0, 20), s_key + "AAAA", Encode(notEd)})
    EXPECT_EQ(VerifyMinisignFile(key, sig, s_file), SignatureCheck::kBadPublicKey) << key;
}

}  // namespace
