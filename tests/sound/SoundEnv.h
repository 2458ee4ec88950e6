// The OpenAL set-up shared by the sound tests: an own configuration file, so
// that the user's or the system's settings (HRTF, limiter, volume, layout)
// cannot change the levels measured, and a loopback output per test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "sound/SoundSystem.h"

namespace zt {

constexpr int kRate = 48000;

// A sound stopped, restarted or dropped while it plays is not cut off in
// OpenAL Soft from 1.20 on (1.24 on Windows): its last level fades out over
// at most this many frames of the next render, on top of whatever plays
// next. 1.19 cuts it at once. What follows such a change is measured from
// this frame on.
constexpr std::size_t kFadeFrames = 64;
// A sound that ends on a level other than silence holds that level there to
// the end of the library's mixing block (1024 frames), then fades as above.
// The silence after a sound's end is measured from this frame after it on.
constexpr std::size_t kEndFrames = 1024 + kFadeFrames;

// A fresh loopback output for every test; players must not outlive the test.
class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::vector<float> Render(std::size_t frames) { return snd::RenderLoopback(frames); }
  // Any non-null handle binds a device slot.
  int m_window = 0;
  void* Window() { return &m_window; }
};

// Root-mean-square of one channel (0 left, 1 right) of interleaved stereo.
double Rms(const std::vector<float>& stereo, int channel);
double Db(double ratio);
// Rising zero crossings of one channel per second.
double ToneHz(const std::vector<float>& stereo, int channel);

}  // namespace zt
