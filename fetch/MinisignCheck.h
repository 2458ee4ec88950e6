// Checks that a file comes from the maker: a minisign signature (Ed25519,
// legacy "Ed" or prehashed "ED"), its key id, and the global signature over
// the trusted comment, against a public key we were built with. Shared by
// the launcher and the updater.
#pragma once

#include <array>
#include <string>

#include "platform/File.h"

// The outcome, so a caller or a test can tell why a file was refused.
enum class SignatureCheck {
  kOk,
  kBadPublicKey,  // not a minisign Ed25519 public key line
  kBadSignature,  // the .minisig text is malformed or truncated
  kWrongKey,      // signed with another key (key id differs)
  kFileMismatch,  // the file is not the one that was signed
  kBadComment,    // the trusted comment is not the one that was signed
  kUnreadableFile,
  kNoCrypto,  // the crypto library could not start
  kTooLarge,  // a legacy signature over a file above kMaxLegacySignedBytes
};

// A legacy ("Ed") signature covers the file's bytes themselves, so checking
// one needs the whole file in memory. Files above this size are refused
// instead (no updater comes near it; minisign has signed prehashed by
// default for years), which keeps the memory a check can take bounded.
inline constexpr long long kMaxLegacySignedBytes = 32LL * 1024 * 1024;

// publicKey: the base64 line of a minisign public key ("RW..."); signature:
// the whole text of the .minisig file; path: the file to check, read from disk
// (a regular file only).
SignatureCheck VerifyMinisignFile(const std::string& publicKey, const std::string& signature, const std::string& path);

// The same for an open file, read from its start: the caller can then act on
// exactly the file that was checked (change its mode through the same
// handle) whatever happens to the name meanwhile.
SignatureCheck VerifyMinisignFd(const std::string& publicKey, const std::string& signature, plat::FileHandle fd);

// The same for bytes held in memory (a small download).
SignatureCheck VerifyMinisignText(const std::string& publicKey, const std::string& signature, const std::string& text);

// BLAKE2b-512 of the open file from its start (what minisign signs when it
// prehashes), read in pieces so a large file costs no memory.
inline constexpr std::size_t kFileHashBytes = 64;
bool HashFile(plat::FileHandle fd, std::array<unsigned char, kFileHashBytes>& digest);
