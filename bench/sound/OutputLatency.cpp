// Prints what the game's sound output reports once it is open: its rate, the
// frames it mixes at a time and its latency (the time from a sound being
// started to its first sample reaching the device). Uses the player's OpenAL
// configuration as the game would; for the wave-file output:
//   printf '[general]\ndrivers = wave\n[wave]\nfile = /tmp/o.wav\n' > /tmp/w.conf
//   ALSOFT_CONF=/tmp/w.conf build-test/bench/output_latency
#include <cstdio>

#include "sound/OutputPeriod.h"
#include "sound/SoundPlay.h"
#include "sound/SoundSystem.h"

int main() {
  int window = 0;
  {
    CSoundPlay play;
    play.m_nDevice = SOUND_DEVICE_PAN;
    if (!play.CreateDevice(&window)) {
      std::fprintf(stderr, "no sound output could be opened\n");
      return 1;
    }
    const snd::OutputTiming t = snd::GetOutputTiming();
    std::printf("rate %d Hz, period %d frames (%.1f ms), reported latency %.1f ms\n", t.frequency, t.periodFrames,
                t.frequency ? 1000.0 * t.periodFrames / t.frequency : 0.0, static_cast<double>(t.latencyNs) / 1e6);
  }
  snd::ShutDown();
  return 0;
}
