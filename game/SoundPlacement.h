// Where an object's sound sits relative to the fighter: the pan toward its
// side, the volume falling with horizontal distance and the pitch rising as it
// comes down. Kept as plain functions so every value can be checked without a
// sound device.
#pragma once

#include "platform/WinTypes.h"

namespace placement {

// d = fighter centre - object centre; w = client width. Left of the fighter
// (d > 0) pans left. A pan beyond +-10000 (more than half the width away) is
// handed on as it is; the sound layer decides what to make of it.
LONG Pan(int d, int w);

// The UFO's loop: 0.1 dB quieter per pixel, silent beyond two thirds of the
// width.
LONG UfoVolume(int d, int w);

// The missile's two sounds: only one is ever audible. Low and nearly above
// the fighter the warning takes over from the flight sound.
struct MisileVolumes {
  LONG flight;
  LONG pinch;
};
MisileVolumes MisileVolume(int d, int y, int h);

// The value handed to SetFrequency: y scaled by the client height. A window
// without height has no place to be in: nothing is set then (has = false).
struct Frequency {
  bool has;
  DWORD value;
};
Frequency UfoFrequency(int y, int h);
Frequency MisileFrequency(int y, int h);

constexpr LONG kSilent = -9600;

}  // namespace placement
