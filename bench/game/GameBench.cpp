// The cost of one world update at the busiest point of a game, and of
// setting a game up. A tick has 100 ms; the update should take a tiny part.
#include <benchmark/benchmark.h>

#include <memory>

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

}  // namespace
