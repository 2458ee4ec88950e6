// Timing harness for the real program under the current X display:
//  - the time from starting ZorvexC to its first painted menu frame, less
//    the menu's deliberate half-second pause before the title voice;
//  - the CPU the idle menu uses over 10 seconds.
// Run from the build folder: xvfb-run -a bench/startup_idle [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../tests/gui/XSession.h"

namespace {

// CPU time of every thread of the process, in seconds, with nanosecond
// resolution (the scheduler's own account, not the 10 ms tick counters).
double CpuSeconds(pid_t pid) {
  namespace fs = std::filesystem;
  double total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream stat(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (stat >> ns) total += static_cast<double>(ns) / 1e9;
  }
  return total;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  xs::Display x;
  if (!x.ok()) {
    std::fprintf(stderr, "needs an X display\n");
    return 1;
  }
  std::vector<double> firstFrame, idleCpu;
  const std::string base = ZC_TEST_BASE_DIR;
  for (int r = 0; r < runs; ++r) {
    xs::Program prog;
    const auto t0 = std::chrono::steady_clock::now();
    if (!prog.Start(base + "/ZorvexC", base, {"XDG_CONFIG_HOME=/tmp/zc-bench-config", "ALSOFT_DRIVERS=null"})) return 1;
    const Window w = x.FindWindow(prog.pid, 15000);
    if (!w) return 1;
    bool drawn = false;
    while (!drawn && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(15)) {
      const auto px = x.Grab(w, 732, 570);
      drawn = !px.empty() && xs::Count(px, 732, 0, 10, 400, 80, xs::IsYellow) > 50;
      if (!drawn) xs::Pause(5);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    firstFrame.push_back(ms - 500.0);
    xs::Pause(3000);  // title voice and opening sound under way
    const double c0 = CpuSeconds(prog.pid);
    xs::Pause(10000);
    const double c1 = CpuSeconds(prog.pid);
    idleCpu.push_back((c1 - c0) / 10.0 * 100.0);
    std::printf("run %d: first frame %.0f ms (less the 500 ms pause), idle menu CPU %.2f %% of a core\n", r + 1,
                ms - 500.0, (c1 - c0) / 10.0 * 100.0);
    kill(prog.pid, SIGTERM);
    prog.Wait(5000);
  }
  std::printf("median: first frame %.0f ms, idle CPU %.2f %%\n", Median(firstFrame), Median(idleCpu));
  return 0;
}
