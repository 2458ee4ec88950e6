// Finding a process's top-level window on the desktop and asking the window
// manager to bring it to the front. On X11 through _NET_WM_PID and
// _NET_ACTIVE_WINDOW; elsewhere nothing is ever found.
#pragma once

#include <memory>

#include "platform/Process.h"

class WindowFinder {
 public:
  // Opens its own connection to the display named by DISPLAY; one finder
  // belongs to one thread.
  WindowFinder();
  ~WindowFinder();
  WindowFinder(const WindowFinder&) = delete;
  WindowFinder& operator=(const WindowFinder&) = delete;

  // Whether a display is there to search at all.
  bool IsOpen() const;
  // A top-level window that the process pid has marked as its own, or 0.
  unsigned long FindByPid(plat::ProcessId pid);
  // Asks the window manager to activate (raise and focus) the window.
  void Activate(unsigned long window);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
