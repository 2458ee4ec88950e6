#include "platform/Clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace plat {
namespace {

class RealClock : public Clock {
 public:
  DWORD Now() override {
    // Milliseconds since boot, truncated to 32 bits: wraps like the
    // desktop's tick counter does after 49.7 days.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const unsigned long long ms =
        static_cast<unsigned long long>(ts.tv_sec) * 1000ULL + static_cast<unsigned long long>(ts.tv_nsec) / 1000000ULL;
    return static_cast<DWORD>(ms);
  }
  void Sleep(DWORD ms) override {
    if (ms == 0) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
  }
};

RealClock g_realClock;
Clock* g_clock = &g_realClock;

}  // namespace

void SetClock(Clock* clock) { g_clock = clock ? clock : &g_realClock; }

}  // namespace plat

DWORD GetTickCount() { return plat::g_clock->Now(); }
void Sleep(DWORD ms) { plat::g_clock->Sleep(ms); }
