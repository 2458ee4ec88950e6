// What the launcher and the game tell a player when the maker's files could
// not be brought or proven: the same words wherever it happened.
#pragma once

#include "fetch/HttpDownload.h"
#include "platform/Translate.h"

inline constexpr const char* kReasonNoConnection =
    ZC_TR_NOOP("The update could not be downloaded: no connection to the update server.");
inline constexpr const char* kReasonNotOffered =
    ZC_TR_NOOP("The update could not be downloaded: the update server does not offer it.");
inline constexpr const char* kReasonTooLarge = ZC_TR_NOOP("The update server sent too much.");
inline constexpr const char* kReasonStalled = ZC_TR_NOOP("The update server stopped answering.");
inline constexpr const char* kReasonNotSigned = ZC_TR_NOOP("The update was not signed by the maker.");
inline constexpr const char* kReasonNotSaved = ZC_TR_NOOP("The update could not be saved in the game's folder.");
// Shown and said while the maker's files are fetched.
inline constexpr const char* kLookingForUpdate = ZC_TR_NOOP("Looking for the update…");

// The file that only a package build installs in the base folder: whoever
// runs the game from there, root included, gets its updates from the
// package manager.
inline constexpr const char* kPackageMarker = "installed-by-package";

// The reason (untranslated, for plat::Tr) for a transfer that failed.
inline const char* DownloadReason(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::HttpStatus:
      return kReasonNotOffered;
    case DownloadFailure::TooLarge:
      return kReasonTooLarge;
    case DownloadFailure::Stalled:
    case DownloadFailure::TimeLimit:
      return kReasonStalled;
    case DownloadFailure::NotSaved:
      return kReasonNotSaved;
    case DownloadFailure::NoFailure:
    case DownloadFailure::NoConnection:
    case DownloadFailure::Cancelled:
      break;
  }
  return kReasonNoConnection;
}
