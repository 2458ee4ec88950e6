// The cost of the first play of a one-second clip (find, read, check, make
// the buffers and sources, start) and of a replay, on the loopback output.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "sound/SoundPlay.h"
#include "sound/SoundSystem.h"
#include "tests/sound/WaveFile.h"

namespace {

// A one-second mono 16-bit clip at the given rate, in a folder of the run.
std::string Clip(const zt::TempDir& dir, unsigned rate) {
  return dir.Write("clip_" + std::to_string(rate) + ".zsd", zt::Wave16(zt::Sine(440.0, rate, rate, 0.25), rate));
}

struct Output {
  Output() { snd::UseLoopbackDevice(48000); }
  ~Output() { snd::ResetForTests(); }
};

int g_window = 0;

void BM_FirstPlay(benchmark::State& state) {
  Output out;
  zt::TempDir dir;
  const std::string file = Clip(dir, static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto p = std::make_unique<CSoundPlay>();
    p->m_nDevice = SOUND_DEVICE_PAN;
    p->CreateDevice(&g_window);
    p->AddSoundFile(file, 0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(p->PlaySound(0, 0));
    state.PauseTiming();
    p.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstPlay)->Arg(22050)->Arg(44100)->Unit(benchmark::kMicrosecond);

void BM_Replay(benchmark::State& state) {
  Output out;
  zt::TempDir dir;
  const std::string file = Clip(dir, 44100);
  CSoundPlay p;
  p.m_nDevice = SOUND_DEVICE_PAN;
  p.CreateDevice(&g_window);
  p.AddSoundFile(file, 0);
  p.PlaySound(0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(p.PlaySound(0, 0));
}
BENCHMARK(BM_Replay)->Unit(benchmark::kMicrosecond);

}  // namespace
