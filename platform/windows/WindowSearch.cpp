#include "platform/WindowSearch.h"

#include "platform/windows/Win32.h"

namespace {

struct Search {
  DWORD pid;
  HWND found;
};

// A window the user can switch to: visible, on top (no owner) and not a
// tool window, as Alt+Tab lists them.
BOOL CALLBACK Visit(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search->pid || !::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER) != nullptr ||
      (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0)
    return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

// The desktop is always there to search; no connection to open.
struct WindowFinder::Impl {};

WindowFinder::WindowFinder() : m_impl(std::make_unique<Impl>()) {}
WindowFinder::~WindowFinder() = default;

bool WindowFinder::IsOpen() const { return true; }

unsigned long WindowFinder::FindByPid(plat::ProcessId pid) {
  if (pid <= 0) return 0;
  Search search{static_cast<DWORD>(pid), nullptr};
  ::EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
  // Window handles carry 32 significant bits (so 32- and 64-bit programs
  // can share them): they fit the finder's number.
  return static_cast<unsigned long>(::HandleToULong(search.found));
}

void WindowFinder::Activate(unsigned long window) {
  const HWND hwnd = static_cast<HWND>(::LongToHandle(static_cast<LONG>(window)));
  if (!window || !::IsWindow(hwnd)) return;
  if (::IsIconic(hwnd)) ::ShowWindow(hwnd, SW_RESTORE);
  // The launcher started the game or updater because the player asked for
  // it just now, so Windows lets us hand over the foreground.
  ::SetForegroundWindow(hwnd);
}
