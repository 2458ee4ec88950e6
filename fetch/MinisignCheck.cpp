#include "fetch/MinisignCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <sodium.h>

#include <array>
#include <cstring>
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
  return len == N && end == text.data() + text.size();
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The lines of the .minisig text, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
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

// Reads the open file from offset 0 in pieces and hands each to take, until
// the end or until take returns false.
template <typename Take>
bool ReadPieces(int fd, Take take) {
  std::array<unsigned char, 64 * 1024> buf;
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!take(buf.data(), static_cast<size_t>(n))) return true;
    offset += n;
  }
}

enum class ReadResult { kOk, kError, kTooLarge };

// The whole file, if it is no larger than maxBytes. The size is looked at
// before anything is read, and again while reading (the file may grow).
ReadResult ReadWhole(int fd, std::vector<unsigned char>& out, long long maxBytes) {
  out.clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ReadResult::kError;
  if (st.st_size > maxBytes) return ReadResult::kTooLarge;
  out.reserve(static_cast<size_t>(st.st_size));
  bool tooLarge = false;
  const bool ok = ReadPieces(fd, [&](const unsigned char* p, size_t n) {
    if (static_cast<long long>(out.size() + n) > maxBytes) {
      tooLarge = true;
      return false;
    }
    out.insert(out.end(), p, p + n);
    return true;
  });
  if (tooLarge) return ReadResult::kTooLarge;
  return ok ? ReadResult::kOk : ReadResult::kError;
}

}  // namespace

static_assert(kFileHashBytes == crypto_generichash_BYTES_MAX);

bool HashFile(int fd, std::array<unsigned char, kFileHashBytes>& digest) {
  if (sodium_init() < 0) return false;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, digest.size());
  if (!ReadPieces(fd, [&state](const unsigned char* p, size_t n) {
        crypto_generichash_update(&state, p, n);
        return true;
      }))
    return false;
  crypto_generichash_final(&state, digest.data(), digest.size());
  return true;
}

SignatureCheck VerifyMinisignFile(const std::string& publicKey, const std::string& signature,
                                  const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SignatureCheck::kUnreadableFile;
  const SignatureCheck result = VerifyMinisignFd(publicKey, signature, fd);
  ::close(fd);
  return result;
}

SignatureCheck VerifyMinisignFd(const std::string& publicKey, const std::string& signature, int fd) {
  if (sodium_init() < 0) return SignatureCheck::kNoCrypto;

  std::array<unsigned char, kPublicKeyBytes> pk{};
  if (!DecodeExact(publicKey, pk) || pk[0] != 'E' || pk[1] != 'd') return SignatureCheck::kBadPublicKey;
  const unsigned char* pkKeyId = pk.data() + kAlgBytes;
  const unsigned char* pkKey = pkKeyId + kKeyIdBytes;

  const std::vector<std::string> lines = Lines(signature);
  if (lines.size() < 4 || !StartsWith(lines[0], kUntrustedPrefix) || !StartsWith(lines[2], kTrustedPrefix))
    return SignatureCheck::kBadSignature;
  std::array<unsigned char, kSignatureBytes> sig{};
  std::array<unsigned char, crypto_sign_BYTES> globalSig{};
  if (!DecodeExact(lines[1], sig) || !DecodeExact(lines[3], globalSig)) return SignatureCheck::kBadSignature;
  const bool prehashed = sig[0] == 'E' && sig[1] == 'D';
  const bool legacy = sig[0] == 'E' && sig[1] == 'd';
  if (!prehashed && !legacy) return SignatureCheck::kBadSignature;
  const unsigned char* sigKeyId = sig.data() + kAlgBytes;
  const unsigned char* sigBytes = sigKeyId + kKeyIdBytes;

  if (std::memcmp(pkKeyId, sigKeyId, kKeyIdBytes) != 0) return SignatureCheck::kWrongKey;

  bool fileOk = false;
  if (prehashed) {
    std::array<unsigned char, kFileHashBytes> digest{};
    if (!HashFile(fd, digest)) return SignatureCheck::kUnreadableFile;
    fileOk = crypto_sign_verify_detached(sigBytes, digest.data(), digest.size(), pkKey) == 0;
  } else {
    std::vector<unsigned char> content;
    switch (ReadWhole(fd, content, kMaxLegacySignedBytes)) {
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
  std::vector<unsigned char> signedComment(sigBytes, sigBytes + crypto_sign_BYTES);
  signedComment.insert(signedComment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(globalSig.data(), signedComment.data(), signedComment.size(), pkKey) != 0)
    return SignatureCheck::kBadComment;
  return SignatureCheck::kOk;
}
