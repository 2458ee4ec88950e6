#include "game/SoundPlacement.h"

#include <cstdint>
#include <cstdlib>

namespace placement {

LONG Pan(int d, int w) {
  if (d == 0) return 0;
  const std::int64_t a = std::llabs(static_cast<std::int64_t>(d));
  const std::int64_t half = w / 2;
  // A window narrower than two pixels has no middle to measure from: the
  // sound goes fully to its side rather than dividing by zero.
  const std::int64_t magnitude = half > 0 ? 10000 * a / half : 10000;
  return static_cast<LONG>(d > 0 ? -magnitude : magnitude);
}

LONG UfoVolume(int d, int w) {
  const std::int64_t a = std::llabs(static_cast<std::int64_t>(d));
  if (static_cast<double>(a) > w / 3.0 * 2) return kSilent;
  return static_cast<LONG>(-10 * a);
}

MisileVolumes MisileVolume(int d, int y, int h) {
  const std::int64_t a = std::llabs(static_cast<std::int64_t>(d));
  const LONG near = static_cast<LONG>(-10 * a);
  if (a < 100 && y > (h / 5) * 3) return {kSilent, near};
  return {near, kSilent};
}

namespace {
Frequency Scaled(int y, int h, std::int64_t factor) {
  if (h <= 0) return {false, 0};
  // 64-bit so that a UFO that has swept far below the window cannot
  // overflow; the result wraps to 32 bits as the player takes it.
  return {true, static_cast<DWORD>(static_cast<std::int64_t>(y) * factor / h)};
}
}  // namespace

Frequency UfoFrequency(int y, int h) { return Scaled(y, h, 100000); }
Frequency MisileFrequency(int y, int h) { return Scaled(y, h, 140000); }

}  // namespace placement
