// The tick clock: 32-bit milliseconds that wrap like the desktop's tick
// counter, and a blocking pause. Tests install a VirtualClock so that pauses
// take no time and are recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "WinTypes.h"

#ifdef _WIN32
// Windows has a GetTickCount and a Sleep of its own, declared in most files
// (the toolkit includes <windows.h>). The game's, which a test can replace
// with a virtual clock, take other names there; every call written
// GetTickCount() or Sleep() reaches them, including a use of either in a
// system header read after this one.
#define GetTickCount ZcGetTickCount
#define Sleep ZcSleep
extern "C" {
DWORD GetTickCount(void);
void Sleep(DWORD ms);
}
#else
DWORD GetTickCount();
void Sleep(DWORD ms);
#endif

namespace plat {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DWORD Now() = 0;
  virtual void Sleep(DWORD ms) = 0;
};

// Installs a clock for the whole process; nullptr restores the real one.
void SetClock(Clock* clock);

// A clock that only moves when told to. Sleep advances it and records the
// pause.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(DWORD start = 100000) : m_now(start) {}
  DWORD Now() override { return m_now; }
  void Sleep(DWORD ms) override {
    m_sleeps.push_back(ms);
    m_now += ms;
  }
  void Advance(DWORD ms) { m_now += ms; }
  void Set(DWORD now) { m_now = now; }

  DWORD m_now;
  std::vector<DWORD> m_sleeps;
};

// Installs a VirtualClock for the lifetime of the guard.
class ScopedVirtualClock {
 public:
  explicit ScopedVirtualClock(DWORD start = 100000) : clock(start) { SetClock(&clock); }
  ~ScopedVirtualClock() { SetClock(nullptr); }
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
  VirtualClock clock;
};

}  // namespace plat
