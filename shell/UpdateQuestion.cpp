#include "shell/UpdateQuestion.h"

#include <cstdio>
#include <filesystem>

#include "fetch/UpdateReasons.h"
#include "platform/Folders.h"
#include "platform/Message.h"
#include "platform/Speech.h"
#include "platform/System.h"
#include "platform/Translate.h"
#include "platform/Version.h"
#include "platform/Wait.h"
#include "shell/ZorvexCDlg.h"
#include "updater/UpdateOffer.h"

namespace {

std::string Filled(std::string text, const std::string& value) {
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// Megabytes as the download limits count them, one decimal, never "0.0"
// for a download that is not empty.
std::string Megabytes(std::uint64_t bytes) {
  double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (bytes > 0 && mb < 0.1) mb = 0.1;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", mb);
  return text;
}

}  // namespace

const char* GameUpdateKey() { return ZC_GAME_UPDATE_KEY; }

std::string UpdateBase() {
  return plat::Setting("ZORVEX_DOWNLOAD_BASE", ZC_DOWNLOAD_BASE_DEFAULT) + kGameServerPath + "/";
}

std::string UpdateQuestionText(const ReleaseInfo& release, const std::string& language) {
  std::string text =
      Filled(Filled(plat::Tr("Version %s is available, %s MB."), release.version), Megabytes(release.size));
  const std::string& notes = release.Notes(language);
  // Line by line onto the text: GCC 12 at -O3 warns, wrongly, of overlap in
  // "\n" + a temporary.
  if (!notes.empty()) {
    text += '\n';
    text += Filled(plat::Tr("What is new: %s"), notes);
  }
  text += '\n';
  text += plat::Tr("Install now? The game closes while the update is installed.");
  return text;
}

bool CZorvexCDlg::UpdatesAreOurs() const {
  // Without the maker's key nothing could be proven here, and a package's
  // copy (or a folder we may not write) is its package manager's.
  std::error_code ec;
  return !m_strUpdateKey.empty() && !std::filesystem::exists(m_strBaseDir + "/" + kPackageMarker, ec) &&
         plat::CanWriteIn(m_strBaseDir);
}

bool CZorvexCDlg::PlayerWantsUpdate() {
  // The launcher tells the player why it cannot update, as it always has.
  if (!UpdatesAreOurs()) return true;

  bool bInstall = false;
  {
    // The boxes below let the window's events run: the menu is left alone
    // until the answer is in.
    SceneCall call(*this);
    speech::SayUnlessScreenReader(plat::Tr(kLookingForUpdate));
    const std::string base = UpdateBase();
    UpdateOffer offer;
    // Beside the window, within the download limits: a slow server keeps
    // the window painting and its sounds going.
    plat::RunWhileResponsive(
        [&] { offer = LookForUpdate(m_strUpdateKey, base, plat::ProgramVersion(), DownloadLimitsFromSettings()); });
    switch (offer.kind) {
      case UpdateOffer::Kind::Failed:
        plat::MessageBox(plat::Tr(offer.reason) + "\n" + plat::Tr("The game goes on."));
        break;
      case UpdateOffer::Kind::Newest:
        plat::MessageBox(Filled(plat::Tr("This version (%s) is the newest."), plat::ProgramVersion()));
        break;
      case UpdateOffer::Kind::Newer:
        // Asked now: the menu need not say it again.
        TellNewVersion(false);
        bInstall = plat::AskYesNo(UpdateQuestionText(offer.release, plat::LoadedLanguage()));
        if (!bInstall) speech::Say(plat::Tr("Not installed. Back to the menu."));
        break;
    }
    // Closed while the player was asked: nothing more is started.
    if (m_bClosePending || m_bDestroyed) bInstall = false;
  }
  return bInstall;
}
