// The folder of the running program, and starting a program whose window is
// then brought to the front.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "platform/Process.h"
#include "platform/WinTypes.h"

#ifndef _WIN32  // Windows has its own (platform/WinTypes.h)
struct PROCESS_INFORMATION {
  plat::ProcessId dwProcessId = -1;
};
#endif

class CWexCommon {
 public:
  CWexCommon() = default;
  // Waits for the window watcher (see WaitForWatcher).
  virtual ~CWexCommon();
  CWexCommon(const CWexCommon&) = delete;
  CWexCommon& operator=(const CWexCommon&) = delete;

  // The running program's folder with a trailing "/"; with a sub-path, that
  // folder below it (or the sub-path itself when it is absolute), again with
  // a trailing "/".
  static std::string GetModulePath(const std::string& strSubPath);

  // Starts program with argv = program, args... (no shell, nothing re-split)
  // and a watcher thread that looks for the new process's window and brings
  // it to the front. Returns whether the program was started.
  bool RunProgram(const std::string& strProgram, const std::vector<std::string>& arrArgs);
  // The same for a program held open as fdProgram (read-only): exactly
  // those bytes are started, told that their name is strProgram.
  bool RunProgram(plat::FileHandle fdProgram, const std::string& strProgram, const std::vector<std::string>& arrArgs);

  // Blocks until the watcher has found the window or given up, then sets
  // m_hFoundWnd. Giving up: after m_nSearchTries searches, when the process
  // has ended (it cannot open a window any more), or at once when there is no
  // display to search.
  void WaitForWatcher();

  PROCESS_INFORMATION m_pi;
  unsigned long m_hFoundWnd = 0;
  // How hard the watcher looks: up to 100 searches 500 ms apart.
  int m_nSearchTries = 100;
  DWORD m_dwSearchInterval = 500;
  // Searches the last watcher made (for the curious and the tests).
  int m_nSearches = 0;

 private:
  // Watches for the window of the process just started (pid <= 0: none).
  bool Watch(plat::ProcessId pid);

  struct WatchState {
    std::atomic<unsigned long> found{0};
    std::atomic<int> searches{0};
  };
  std::shared_ptr<WatchState> m_state;
  std::thread m_watcher;
};
