// libFuzzer target for the wave reader: any bytes must give either a sound
// no larger than the input or one of the reader's own failures, without a
// crash, a hang or a read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sound/SoundSettings.h"
#include "sound/WaveReader.h"

namespace {

bool Known(const char* m) {
  for (const char* k :
       {snd::kMsgNotWave, snd::kMsgNoFmt, snd::kMsgFmtRead, snd::kMsgNotPcm, snd::kMsgNotMono, snd::kMsgNoData}) {
    if (m == k) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  snd::MemorySource src(data, size);
  // The game's own cap, and now and then one a byte short of the input: a
  // file over the cap is refused whatever it holds.
  const std::uint64_t cap = size > 0 && data[size - 1] == 0xFF ? size - 1 : std::uint64_t{snd::kDefaultMaxClipMb} << 20;
  const snd::WaveResult r = snd::ReadWave(src, cap);
  if (size > cap && (r.ok || r.message)) __builtin_trap();
  if (r.ok) {
    if (r.message || r.samples.size() > size || r.format.wFormatTag != 1 || r.format.nChannels > 1 ||
        r.format.cbSize != 0)
      __builtin_trap();
  } else {
    if (!r.samples.empty()) __builtin_trap();
    if (r.message && !Known(r.message)) __builtin_trap();
    const bool lol = std::strcmp(r.caption, snd::kCaptionNotWave) == 0;
    if (r.message && lol != (r.message == snd::kMsgNotWave)) __builtin_trap();
  }
  return 0;
}
