// The process-wide sound output: one OpenAL device with a context per device
// slot. Normally the default playback device, opened on first use; tests
// switch to a loopback device and render what the players play into memory.
#pragma once

#include <cstddef>
#include <vector>

namespace snd {

// Uses an OpenAL Soft loopback device (stereo float at sampleRate) for the
// rest of the process instead of the playback device. Call before any
// CreateDevice. Returns false when loopback is not available.
bool UseLoopbackDevice(int sampleRate = 48000);

// Renders frames of interleaved stereo float from the loopback device.
std::vector<float> RenderLoopback(std::size_t frames);

// Closes the output at the end of the program, after every player is gone,
// so the library has nothing left open to complain about at exit.
void ShutDown();

// Forgets every device and context (tests only; no player may be alive).
void ResetForTests();

}  // namespace snd
