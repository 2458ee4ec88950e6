// The signed release description brought from the download area and
// checked, as the updater reads it before installing and as the game reads
// it before asking the player whether to close for an update.
#pragma once

#include <string>

#include "fetch/HttpDownload.h"
#include "updater/ReleaseInfo.h"

struct SignedRelease {
  enum class Outcome { Ok, NotFetched, NotSigned, Unreadable };
  Outcome outcome = Outcome::NotFetched;
  ReleaseInfo info;                                      // with Ok
  DownloadFailure failure = DownloadFailure::NoFailure;  // with NotFetched
  std::string error;                                     // with NotFetched, in words for a log
};

// release.txt and its .minisig from base (the server folder's URL, ending in
// "/"), each within its size cap and the limits' stall and time limits; the
// text is read only after its signature passed against publicKey.
SignedRelease FetchSignedRelease(const std::string& publicKey, const std::string& base, const DownloadLimits& limits);

// What the game can tell the player before it closes.
struct UpdateOffer {
  enum class Kind { Newer, Newest, Failed };
  Kind kind = Kind::Failed;
  ReleaseInfo release;           // Newer and Newest: what the server offers
  const char* reason = nullptr;  // Failed: why, untranslated (for plat::Tr)
};

// The offer for a game of version installed: newer only when the signed
// description names a later version (the updater would refuse any other).
UpdateOffer LookForUpdate(const std::string& publicKey, const std::string& base, const std::string& installed,
                          const DownloadLimits& limits);
