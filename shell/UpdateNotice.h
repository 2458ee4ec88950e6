// At most once a day the menu says "A new version is available" when one
// is: the signed release description is fetched and checked on a thread of
// its own, which the menu never waits for, and the window's heartbeat picks
// up the outcome (the dialog's side is in UpdateNotice.cpp).
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "platform/Translate.h"
#include "updater/UpdateOffer.h"

// What the menu says and shows when the check found a newer version.
inline constexpr const char* kNewVersionAvailable = ZC_TR_NOOP("A new version is available");

// Today as the profile's update_check_day counts days: whole days since
// 1970-01-01 in UTC, the standard clock's own count, which needs no time
// zone rules and is the same on every system.
long long UpdateCheckDay();

class UpdateCheck {
 public:
  UpdateCheck() = default;
  // Cancels and waits, as Stop does.
  ~UpdateCheck();
  UpdateCheck(const UpdateCheck&) = delete;
  UpdateCheck& operator=(const UpdateCheck&) = delete;

  // Starts LookForUpdate on its own thread, with limits' cancel flag
  // replaced by this check's own. Once per object; later calls do nothing.
  void Start(const std::string& publicKey, const std::string& base, const std::string& installed,
             DownloadLimits limits);
  bool Started() const { return m_bStarted; }

  // The offer, once, after the check has ended on its own (a failure to
  // fetch included); nothing while it runs, after it was cancelled, or when
  // it was never started. Called from the thread that started it.
  std::optional<UpdateOffer> Take();

  // Cancels the download (it gives up within about a second, whatever the
  // server does) and waits for the thread. Returns at once when none runs.
  void Stop();

 private:
  std::thread m_thread;
  std::atomic<bool> m_cancel{false};
  // Set by the thread once m_offer holds an outcome that was not cancelled.
  std::atomic<bool> m_finished{false};
  bool m_bStarted = false;
  bool m_bTaken = false;
  UpdateOffer m_offer;
};
