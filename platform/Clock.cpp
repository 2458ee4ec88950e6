#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace plat {
namespace {

class RealClock : public Clock {
 public:
  DWORD Now() override {
    // Milliseconds of the monotonic clock (since boot on Linux), truncated
    // to 32 bits: wraps like the desktop's tick counter does after 49.7 days.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<DWORD>(static_cast<unsigned long long>(ms.count()));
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
