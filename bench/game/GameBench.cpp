// The cost of one world update at the busiest point of a game, and of
// setting a game up. A tick has 100 ms; the update should take a tiny part.
// And, on the real clock, how long a player key waits for its clip while a
// stage is being announced.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "game/SceenGame.h"
#include "platform/Gdi.h"
#include "platform/Random.h"
#include "tests/game/GameTestSupport.h"

namespace {

struct Busy {
  gt::PauseClock clock{100000};
  gt::ClockGuard guard{clock};
  plat::OffscreenWnd wnd{gt::kWidth, gt::kHeight};
  CSceenGame game;
  std::vector<std::pair<int, int>> ufoStart, misileStart;

  Busy() {
    plat::srand(1);
    game.m_nMode = kGameModeGame;
    game.Start(&wnd, gt::SharedAssets().dir);
    clock.Advance(4000);  // the first stage said
    game.Tick();
    game.m_nStage = 10;
    game.BeginStage();
    game.m_nUfoPerStage = 30;
    while (game.m_nUfoSpawned < 30) game.SpawnUfo(false);
    for (int i = 0; i < 40; ++i) game.FireMissile(20 + i * 17, 100 + (i % 8) * 10);
    // No launches, no firing rolls, no clearing: the same world every time.
    game.m_bAllSpawned = 1;
    game.m_dwNextSpawn = 0;
    for (int i = 0; i < 30; ++i) {
      CUfo& u = *game.m_arrUfo[static_cast<size_t>(i)];
      u.m_x = (i * 53) % 600 + 10;
      u.m_y = 80 + (i % 5) * 40;
      u.m_dwLastShot = clock.m_now;
      ufoStart.emplace_back(u.m_x, u.m_y);
    }
    for (auto& m : game.m_arrMisile) misileStart.emplace_back(m->m_x, m->m_y);
  }

  void Reset() {
    for (size_t i = 0; i < game.m_arrUfo.size(); ++i) {
      game.m_arrUfo[i]->m_x = ufoStart[i].first;
      game.m_arrUfo[i]->m_y = ufoStart[i].second;
    }
    for (size_t i = 0; i < game.m_arrMisile.size(); ++i) game.m_arrMisile[i]->m_y = misileStart[i].second;
  }
};

void BM_WorldUpdateStage10(benchmark::State& state) {
  if (!gt::LoopbackReady()) {
    state.SkipWithError("no loopback sound device");
    return;
  }
  Busy busy;
  int n = 0;
  for (auto _ : state) {
    if (++n == 10) {  // before anything falls out of play
      state.PauseTiming();
      busy.Reset();
      n = 0;
      state.ResumeTiming();
    }
    busy.game.Tick();
  }
  if (busy.game.m_arrUfo.size() != 30 || busy.game.m_arrMisile.size() != 40)
    state.SkipWithError("the world changed under the benchmark");
}
BENCHMARK(BM_WorldUpdateStage10)->Unit(benchmark::kMicrosecond);

void BM_GameStart(benchmark::State& state) {
  if (!gt::LoopbackReady()) {
    state.SkipWithError("no loopback sound device");
    return;
  }
  gt::PauseClock clock{100000};
  gt::ClockGuard guard{clock};
  plat::OffscreenWnd wnd{gt::kWidth, gt::kHeight};
  const std::string dir = gt::SharedAssets().dir;
  for (auto _ : state) {
    auto game = std::make_unique<CSceenGame>();
    game->m_nMode = kGameModeGame;
    game->Start(&wnd, dir);
    benchmark::DoNotOptimize(game->m_nSoundCount);
  }
}
BENCHMARK(BM_GameStart)->Unit(benchmark::kMicrosecond);

// The window's loop in miniature, on the real clock: a tick every 100 ms and
// the player's S key at set moments through the first stage's announcement
// (4 s) and the quiet after it. Each key waits until the loop comes round to
// it; the delay is from the moment it was due to the moment its clip is
// playing. Reported as counters (ms): the median and the longest.
void BM_KeyToClipDuringAnnouncement(benchmark::State& state) {
  if (!gt::LoopbackReady()) {
    state.SkipWithError("no loopback sound device");
    return;
  }
  using Clock = std::chrono::steady_clock;
  plat::OffscreenWnd wnd{gt::kWidth, gt::kHeight};
  const std::string dir = gt::SharedAssets().dir;
  std::vector<double> delays;
  for (auto _ : state) {
    auto game = std::make_unique<CSceenGame>();
    game->m_nMode = kGameModeGame;
    const auto t0 = Clock::now();
    game->Start(&wnd, dir);
    std::vector<Clock::time_point> keys;
    for (int ms = 250; ms < 5000; ms += 430) keys.push_back(t0 + std::chrono::milliseconds(ms));
    auto nextTick = t0 + std::chrono::milliseconds(100);
    size_t k = 0;
    while (k < keys.size()) {
      const auto due = std::min(nextTick, keys[k]);
      std::this_thread::sleep_until(due);
      if (due == keys[k]) {
        game->OnKeyUp(0x53);  // S
        if (gt::IsPlaying(game->m_SoundPlay, game->m_nScoreVoice))
          delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - keys[k]).count());
        ++k;
      } else {
        game->Tick();
        nextTick += std::chrono::milliseconds(100);
      }
    }
  }
  if (delays.empty()) {
    state.SkipWithError("no key was answered");
    return;
  }
  std::sort(delays.begin(), delays.end());
  state.counters["median_ms"] = delays[delays.size() / 2];
  state.counters["max_ms"] = delays.back();
  state.counters["keys"] = static_cast<double>(delays.size());
}
BENCHMARK(BM_KeyToClipDuringAnnouncement)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
