#include "shell/UpdateNotice.h"

#include <chrono>

#include "menu/SceenMenu.h"
#include "platform/Speech.h"
#include "platform/Version.h"
#include "shell/ZorvexCDlg.h"

long long UpdateCheckDay() {
  const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return days.time_since_epoch().count();
}

UpdateCheck::~UpdateCheck() { Stop(); }

void UpdateCheck::Start(const std::string& publicKey, const std::string& base, const std::string& installed,
                        DownloadLimits limits) {
  if (m_bStarted) return;
  m_bStarted = true;
  limits.cancel = &m_cancel;
  // Everything the thread needs is copied in: it touches nothing of the
  // window's, which may be gone by the time a slow server answers.
  m_thread = std::thread([this, publicKey, base, installed, limits] {
    UpdateOffer offer = LookForUpdate(publicKey, base, installed, limits);
    // A cancelled fetch says nothing about the server.
    if (m_cancel.load()) return;
    m_offer = std::move(offer);
    m_finished.store(true, std::memory_order_release);
  });
}

std::optional<UpdateOffer> UpdateCheck::Take() {
  if (m_bTaken || !m_finished.load(std::memory_order_acquire)) return std::nullopt;
  m_bTaken = true;
  // It has ended: the join does not wait.
  if (m_thread.joinable()) m_thread.join();
  return std::move(m_offer);
}

void UpdateCheck::Stop() {
  m_cancel.store(true);
  if (m_thread.joinable()) m_thread.join();
}

void CZorvexCDlg::StartUpdateCheck() {
  // Once a run, on the days it has not looked yet, and only where "Update"
  // would ask (the maker's key, our own copy in a folder we may write).
  if (m_UpdateCheck.Started() || !UpdatesAreOurs() || m_reg.m_strUpdateCheckDay == std::to_string(UpdateCheckDay()))
    return;
  m_UpdateCheck.Start(m_strUpdateKey, UpdateBase(), plat::ProgramVersion(), DownloadLimitsFromSettings());
}

void CZorvexCDlg::TakeUpdateCheck() {
  const std::optional<UpdateOffer> offer = m_UpdateCheck.Take();
  if (!offer) return;
  // A server that could not be reached counts as today's look too: a dead
  // server must not cost a fetch at every start.
  m_reg.m_strUpdateCheckDay = std::to_string(UpdateCheckDay());
  if (offer->kind == UpdateOffer::Kind::Newer) m_bNewVersionFound = true;
}

void CZorvexCDlg::TellNewVersion(bool bSay) {
  m_bNewVersionTold = true;
  if (bSay) speech::Say(plat::Tr(kNewVersionAvailable));
  if (m_pMenu) {
    m_pMenu->m_strNotice = plat::Tr(kNewVersionAvailable);
    if (m_pView) m_pView->PostPaint();
  }
}
