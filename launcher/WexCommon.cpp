#include "launcher/WexCommon.h"

#include <chrono>

#include "platform/Process.h"
#include "platform/System.h"
#include "platform/WindowSearch.h"

CWexCommon::~CWexCommon() { WaitForWatcher(); }

std::string CWexCommon::GetModulePath(const std::string& strSubPath) {
  std::string strDir = plat::GetProgramDir();
  if (strDir.empty() || strDir.back() != '/') strDir += '/';
  if (strSubPath.empty()) return strDir;

  std::string strSub = strSubPath;
  if (strSub.back() == '/') strSub.pop_back();
  // An absolute sub-path stands for itself, as a path with a drive did.
  if (strSubPath.front() == '/') return strSub + "/";
  return strDir + strSub + "/";
}

bool CWexCommon::RunProgram(const std::string& strProgram, const std::vector<std::string>& arrArgs) {
  WaitForWatcher();
  return Watch(plat::StartProgram(strProgram, arrArgs));
}

bool CWexCommon::RunProgram(plat::FileHandle fdProgram, const std::string& strProgram,
                            const std::vector<std::string>& arrArgs) {
  WaitForWatcher();
  return Watch(plat::StartVerifiedProgram(fdProgram, strProgram, arrArgs));
}

bool CWexCommon::Watch(plat::ProcessId started) {
  m_hFoundWnd = 0;
  m_nSearches = 0;
  m_pi = PROCESS_INFORMATION{};
  if (started <= 0) return false;
  m_pi.dwProcessId = static_cast<decltype(m_pi.dwProcessId)>(started);

  // The watcher gets its own copies: the pid, the limits and a state it
  // shares with us, so nothing it touches can go away under it.
  auto state = std::make_shared<WatchState>();
  m_state = state;
  const plat::ProcessId pid = m_pi.dwProcessId;
  const int tries = m_nSearchTries;
  const auto interval = std::chrono::milliseconds(m_dwSearchInterval);
  m_watcher = std::thread([state, pid, tries, interval] {
    WindowFinder finder;
    if (!finder.IsOpen()) return;  // no display: there is no window to find
    for (int i = 0; i < tries; ++i) {
      state->searches.fetch_add(1);
      if (const unsigned long wnd = finder.FindByPid(pid)) {
        finder.Activate(wnd);
        state->found.store(wnd);
        return;
      }
      // A process that has ended opens no window any more.
      if (!plat::ProcessAlive(pid)) return;
      std::this_thread::sleep_for(interval);
    }
  });
  return true;
}

void CWexCommon::WaitForWatcher() {
  if (m_watcher.joinable()) m_watcher.join();
  if (m_state) {
    m_hFoundWnd = m_state->found.load();
    m_nSearches = m_state->searches.load();
    m_state.reset();
  }
}
