/*
 * Checks minisign signatures over an open file or a string, and hashes open files. The entry
 * points wrap their input in a Source, a pair of callbacks for size and positioned reads, so one
 * Verify serves both kinds. Verify decodes the key and the signature text, compares key ids,
 * checks the signature over the content and last the one over the trusted comment; the first step
 * that fails decides the result. No state is kept between calls, and each pass reads its source
 * from offset 0.
 */
#include "fetch/MinisignCheck.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr size_t kAlgBytes = 2;
constexpr size_t kKeyIdBytes = 8;
constexpr size_t kPublicKeyBytes = kAlgBytes + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;  // 42
constexpr size_t kSignatureBytes = kAlgBytes + kKeyIdBytes + crypto_sign_BYTES;           // 74
constexpr const char* kUntrustedPrefix = "untrusted comment: ";
constexpr const char* kTrustedPrefix = "trusted comment: ";

// Decodes standard base64 that must fill out exactly.
template <size_t N>
bool DecodeExact(const std::string& text, std::array<unsigned char, N>& out) {
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  // Given an end pointer, the decoder reports success even when it stops at a foreign character,
  // so both the length and the stopping point are compared. A 42-byte key takes exactly 56
  // characters; a trailing blank fails.
  return len == N && end == text.data() + text.size();
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The lines of the .minisig text, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  // A final newline adds no extra line, but a blank line in the middle is kept as an empty string,
  // so Verify's fixed line numbers hold: "a\r\nb\n" gives "a" and "b".
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = nl + 1;
  }
  return lines;
}

// What is checked: an open file or bytes in memory.
struct Source {
  // As plat::ReadAt: the count read, short only at the end; -1 on an error.
  std::function<long long(std::uint64_t offset, unsigned char* dst, std::size_t n)> readAt;
  std::function<bool(std::uint64_t& size)> size;
};

// Copies the handle and never closes it; the caller keeps it open while the Source is in use.
Source FileSource(plat::FileHandle fd) {
  return {[fd](std::uint64_t offset, unsigned char* dst, std::size_t n) { return plat::ReadAt(fd, offset, dst, n); },
          [fd](std::uint64_t& size) { return plat::FileSize(fd, size); }};
}

// Holds a reference to text, not a copy, so the string must outlive the Source.
Source TextSource(const std::string& text) {
  return {[&text](std::uint64_t offset, unsigned char* dst, std::size_t n) -> long long {
            // Reading at or past the end counts as the end, and the test keeps the subtraction
            // below from wrapping.
            if (offset >= text.size()) return 0;
            const std::size_t count = std::min<std::size_t>(n, text.size() - static_cast<std::size_t>(offset));
            std::memcpy(dst, text.data() + offset, count);
            return static_cast<long long>(count);
          },
          [&text](std::uint64_t& size) {
            size = text.size();
            return true;
          }};
}

// Reads the source from offset 0 in pieces and hands each to take, until
// the end or until take returns false.
template <typename Take>
bool ReadPieces(const Source& src, Take take) {
  std::array<unsigned char, 64 * 1024> buf;
  std::uint64_t offset = 0;
  for (;;) {
    const long long n = src.readAt(offset, buf.data(), buf.size());
    if (n < 0) return false;
    if (n == 0) return true;
    // Stopping early also returns true; a caller that needs to tell it from reaching the end keeps
    // its own flag, as ReadWhole does.
    if (!take(buf.data(), static_cast<size_t>(n))) return true;
    offset += static_cast<std::uint64_t>(n);
  }
}

enum class ReadResult { kOk, kError, kTooLarge };

// The whole source, if it is no larger than maxBytes. The size is looked at
// before anything is read, and again while reading (a file may grow).
ReadResult ReadWhole(const Source& src, std::vector<unsigned char>& out, long long maxBytes) {
  out.clear();
  std::uint64_t size = 0;
  if (!src.size(size)) return ReadResult::kError;
  if (size > static_cast<std::uint64_t>(maxBytes)) return ReadResult::kTooLarge;
  out.reserve(static_cast<size_t>(size));
  bool tooLarge = false;
  const bool ok = ReadPieces(src, [&](const unsigned char* p, size_t n) {
    // Tested before the insert, so out never grows past maxBytes. With a limit of 33554432,
    // exactly that many bytes pass and one more is too large.
    if (static_cast<long long>(out.size() + n) > maxBytes) {
      tooLarge = true;
      return false;
    }
    out.insert(out.end(), p, p + n);
    return true;
  });
  // Must come before ok, which is true when the lambda stopped the reading.
  if (tooLarge) return ReadResult::kTooLarge;
  return ok ? ReadResult::kOk : ReadResult::kError;
}

bool HashSource(const Source& src, std::array<unsigned char, kFileHashBytes>& digest) {
  // A repeated sodium_init returns 1, so only a negative value is a failure. HashFile arrives here
  // without passing through Verify.
  if (sodium_init() < 0) return false;
  crypto_generichash_state state;
  // No key is used. The digest length is mixed into BLAKE2b's starting state, so it must match the
  // one given to the final call.
  crypto_generichash_init(&state, nullptr, 0, digest.size());
  if (!ReadPieces(src, [&state](const unsigned char* p, size_t n) {
        crypto_generichash_update(&state, p, n);
        return true;
      }))
    return false;
  crypto_generichash_final(&state, digest.data(), digest.size());
  return true;
}

// Declared here because the entry points below call it before its definition.
SignatureCheck Verify(const std::string& publicKey, const std::string& signature, const Source& src);

}  // namespace

static_assert(kFileHashBytes == crypto_generichash_BYTES_MAX);

bool HashFile(plat::FileHandle fd, std::array<unsigned char, kFileHashBytes>& digest) {
  return HashSource(FileSource(fd), digest);
}

SignatureCheck VerifyMinisignFile(const std::string& publicKey, const std::string& signature, const std::string& path) {
  plat::InputFile file;
  if (file.Open(path) != plat::FileOpen::Ok) return SignatureCheck::kUnreadableFile;
  return VerifyMinisignFd(publicKey, signature, file.Handle());
}

SignatureCheck VerifyMinisignFd(const std::string& publicKey, const std::string& signature, plat::FileHandle fd) {
  return Verify(publicKey, signature, FileSource(fd));
}

SignatureCheck VerifyMinisignText(const std::string& publicKey, const std::string& signature, const std::string& text) {
  return Verify(publicKey, signature, TextSource(text));
}

namespace {

SignatureCheck Verify(const std::string& publicKey, const std::string& signature, const Source& src) {
  if (sodium_init() < 0) return SignatureCheck::kNoCrypto;

  std::array<unsigned char, kPublicKeyBytes> pk{};
  // The decoded key holds the algorithm in bytes 0-1, the key id in 2-9 and the Ed25519 key in
  // 10-41.
  if (!DecodeExact(publicKey, pk) || pk[0] != 'E' || pk[1] != 'd') return SignatureCheck::kBadPublicKey;
  const unsigned char* pkKeyId = pk.data() + kAlgBytes;
  const unsigned char* pkKey = pkKeyId + kKeyIdBytes;

  const std::vector<std::string> lines = Lines(signature);
  // The order is fixed: untrusted comment, signature, trusted comment, global signature. Further
  // lines are ignored.
  if (lines.size() < 4 || !StartsWith(lines[0], kUntrustedPrefix) || !StartsWith(lines[2], kTrustedPrefix))
    return SignatureCheck::kBadSignature;
  std::array<unsigned char, kSignatureBytes> sig{};
  std::array<unsigned char, crypto_sign_BYTES> globalSig{};
  if (!DecodeExact(lines[1], sig) || !DecodeExact(lines[3], globalSig)) return SignatureCheck::kBadSignature;
  // Only the case of the second letter tells the two forms apart: "ED" signs the digest, "Ed" the
  // content itself.
  const bool prehashed = sig[0] == 'E' && sig[1] == 'D';
  const bool legacy = sig[0] == 'E' && sig[1] == 'd';
  if (!prehashed && !legacy) return SignatureCheck::kBadSignature;
  const unsigned char* sigKeyId = sig.data() + kAlgBytes;
  const unsigned char* sigBytes = sigKeyId + kKeyIdBytes;

  // The id only gives a clearer answer for a different key; the proof is in the signature checks
  // below.
  if (std::memcmp(pkKeyId, sigKeyId, kKeyIdBytes) != 0) return SignatureCheck::kWrongKey;

  bool fileOk = false;
  if (prehashed) {
    std::array<unsigned char, kFileHashBytes> digest{};
    if (!HashSource(src, digest)) return SignatureCheck::kUnreadableFile;
    // The signed message here is the 64-byte digest, not the content.
    fileOk = crypto_sign_verify_detached(sigBytes, digest.data(), digest.size(), pkKey) == 0;
  } else {
    std::vector<unsigned char> content;
    switch (ReadWhole(src, content, kMaxLegacySignedBytes)) {
      case ReadResult::kOk:
        break;
      case ReadResult::kTooLarge:
        return SignatureCheck::kTooLarge;
      case ReadResult::kError:
        return SignatureCheck::kUnreadableFile;
    }
    fileOk = crypto_sign_verify_detached(sigBytes, content.data(), content.size(), pkKey) == 0;
  }
  if (!fileOk) return SignatureCheck::kFileMismatch;

  // The global signature binds the trusted comment to this signature.
  const std::string trusted = lines[2].substr(std::strlen(kTrustedPrefix));
  // The signed message is the 64 signature bytes followed by the comment without its prefix or
  // line end: "trusted comment: v1" makes 66 bytes.
  std::vector<unsigned char> signedComment(sigBytes, sigBytes + crypto_sign_BYTES);
  signedComment.insert(signedComment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(globalSig.data(), signedComment.data(), signedComment.size(), pkKey) != 0)
    return SignatureCheck::kBadComment;
  return SignatureCheck::kOk;
}

}  // namespace
