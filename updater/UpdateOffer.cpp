/*
 * Downloads a release description and its signature, checks one against the other, and turns the
 * result into an offer measured against the installed version. FetchSignedRelease stops at the
 * first step that fails and records which one in the outcome. LookForUpdate maps each failed
 * outcome to a reason text and compares versions only after Ok.
 */
#include "updater/UpdateOffer.h"

#include "fetch/MinisignCheck.h"
#include "fetch/UpdateReasons.h"

namespace {

// A .minisig file is a few hundred bytes.
constexpr std::size_t kMaxSignatureBytes = 16 * 1024;

// A signed description that does not say what the updater needs is as good
// as none from the maker.
constexpr const char* kReasonUnreadable = ZC_TR_NOOP("The update server's description of the release cannot be read.");

}  // namespace

SignedRelease FetchSignedRelease(const std::string& publicKey, const std::string& base, const DownloadLimits& limits) {
  SignedRelease result;
  CHttpDownLoad download;
  std::string text, signature;
  // The signature is requested only once the description has arrived, so the failure copied below
  // belongs to the request that stopped the chain. The outcome keeps its default, NotFetched.
  if (!download.DownLoadText(base + kReleaseInfoFile, text, kMaxReleaseInfoBytes, limits) ||
      !download.DownLoadText(base + kReleaseInfoFile + ".minisig", signature, kMaxSignatureBytes, limits)) {
    result.failure = download.m_failure;
    result.error = download.m_strError;
    return result;
  }
  // Must stay ahead of the parsing: unverified text never reaches ParseReleaseInfo.
  if (VerifyMinisignText(publicKey, signature, text) != SignatureCheck::kOk) {
    result.outcome = SignedRelease::Outcome::NotSigned;
    return result;
  }
  std::optional<ReleaseInfo> info = ParseReleaseInfo(text);
  if (!info) {
    result.outcome = SignedRelease::Outcome::Unreadable;
    return result;
  }
  result.outcome = SignedRelease::Outcome::Ok;
  result.info = std::move(*info);
  return result;
}

UpdateOffer LookForUpdate(const std::string& publicKey, const std::string& base, const std::string& installed,
                          const DownloadLimits& limits) {
  UpdateOffer offer;
  const SignedRelease release = FetchSignedRelease(publicKey, base, limits);
  switch (release.outcome) {
    case SignedRelease::Outcome::NotFetched:
      offer.reason = DownloadReason(release.failure);
      return offer;
    case SignedRelease::Outcome::NotSigned:
      offer.reason = kReasonNotSigned;
      return offer;
    case SignedRelease::Outcome::Unreadable:
      offer.reason = kReasonUnreadable;
      return offer;
    case SignedRelease::Outcome::Ok:
      break;
  }
  // Reached only with Ok, so a Failed offer keeps a default release.
  offer.release = release.info;
  const std::optional<ReleaseVersion> mine = ParseVersion(installed);
  // An installed version that does not parse counts as older, and the short circuit keeps the
  // empty mine from being dereferenced. An equal or earlier release gives Newest.
  offer.kind = !mine || CompareVersions(*ParseVersion(release.info.version), *mine) > 0 ? UpdateOffer::Kind::Newer
                                                                                        : UpdateOffer::Kind::Newest;
  return offer;
}
