// Decoding time of a picture whose pixel data is followed by a great deal
// of compressed data: a file of about a megabyte holding a gigabyte of
// zeros after a 64 x 64 picture, beside the same picture without them.
// Decoding stops at the end of the pixel data, so both take about as long
// (well under 0.1 s); a decoder that inflated the rest took some 17 s.
#include <benchmark/benchmark.h>

#include "image/PngDecode.h"
#include "tests/image/TrailingDataPng.h"

namespace {

void Decode(benchmark::State& state, std::size_t trailingMegabytes) {
  const std::string file = testimg::PngWithTrailingZeros(64, 64, trailingMegabytes);
  for (auto _ : state) {
    plat::Bitmap bmp;
    if (!img::DecodePng(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), bmp)) {
      state.SkipWithError("not decoded");
      break;
    }
    benchmark::DoNotOptimize(bmp.pixels.data());
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_PlainPicture(benchmark::State& state) { Decode(state, 0); }
void BM_GigabyteOfZerosAfterThePixels(benchmark::State& state) { Decode(state, 1024); }

BENCHMARK(BM_PlainPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GigabyteOfZerosAfterThePixels)->Unit(benchmark::kMillisecond);

}  // namespace
