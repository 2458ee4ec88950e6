// The launcher's window search on Windows: EnumWindows finds this process's
// own visible top-level window, and no window of a process that has none.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/WindowSearch.h"

TEST(Win32WindowSearch, FindsTheVisibleTopLevelWindowOfAProcess) {
  WindowFinder finder;
  ASSERT_TRUE(finder.IsOpen());
  const plat::ProcessId self = static_cast<plat::ProcessId>(::GetCurrentProcessId());
  EXPECT_EQ(finder.FindByPid(self), 0u) << "no window yet";

  // A hidden helper window and an owned one do not count; the shown one does.
  const HWND hidden =
      ::CreateWindowExW(0, L"STATIC", L"helper", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  const HWND top = ::CreateWindowExW(0, L"STATIC", L"ZorvexC", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                     nullptr, nullptr);
  ASSERT_TRUE(hidden && top);
  EXPECT_EQ(finder.FindByPid(self), 0u);
  ::ShowWindow(top, SW_SHOWNORMAL);
  const unsigned long found = finder.FindByPid(self);
  EXPECT_EQ(found, static_cast<unsigned long>(::HandleToULong(top)));
  finder.Activate(found);
  EXPECT_EQ(finder.FindByPid(self + 400000), 0u);
  ::DestroyWindow(top);
  ::DestroyWindow(hidden);
}
