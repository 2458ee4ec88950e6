// The cost of the first play of a one-second clip (find, read, check, make
// the buffers and sources, start) and of a replay, on the loopback output.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sound/SoundPlay.h"
#include "sound/SoundSystem.h"

namespace {

// Low byte first, as RIFF files store numbers: 44100 (0xAC44) goes out as 44 AC. The masks also
// cut a negative sample's unsigned form down to its 16-bit two's complement, so -1 becomes FF FF.
void Put16(std::vector<char>& b, unsigned v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::vector<char>& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A one-second mono 16-bit clip at the given rate, written once per run.
std::string Clip(unsigned rate) {
  const std::string path = "/tmp/zc_sound_bench_" + std::to_string(getpid()) + "_" + std::to_string(rate) + ".zsd";
  std::vector<char> b;
  const std::uint32_t bytes = rate * 2;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own eight-byte start: 36 remaining header bytes plus the samples,
  // so 44136 at 22050 Hz.
  Put32(b, 36 + bytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, 1);
  Put32(b, rate);
  Put32(b, rate * 2);
  Put16(b, 2);
  Put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, bytes);
  // The cast goes through int because converting a negative double straight to unsigned is
  // undefined.
  for (unsigned i = 0; i < rate; ++i) Put16(b, static_cast<unsigned>(static_cast<int>(8000 * std::sin(i * 0.05))));
  // The temporary stream closes at the end of this statement, so the clip is flushed before its
  // path is returned.
  std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
  return path;
}

// Declared before the player in both benchmarks, so the reset runs after the player is destroyed.
struct Output {
  Output() { snd::UseLoopbackDevice(48000); }
  ~Output() { snd::ResetForTests(); }
};

int g_window = 0;

void BM_FirstPlay(benchmark::State& state) {
  Output out;
  const std::string file = Clip(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // A new player in each pass keeps every timed play a first one.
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
  std::remove(file.c_str());
}
BENCHMARK(BM_FirstPlay)->Arg(22050)->Arg(44100)->Unit(benchmark::kMicrosecond);

void BM_Replay(benchmark::State& state) {
  Output out;
  const std::string file = Clip(44100);
  CSoundPlay p;
  p.m_nDevice = SOUND_DEVICE_PAN;
  p.CreateDevice(&g_window);
  p.AddSoundFile(file, 0);
  // This untimed play takes the first-play cost out of the loop.
  p.PlaySound(0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(p.PlaySound(0, 0));
  std::remove(file.c_str());
}
BENCHMARK(BM_Replay)->Unit(benchmark::kMicrosecond);

}  // namespace
