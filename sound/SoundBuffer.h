// The sound layer's own view of a loaded sound and of the process-wide
// output. The game sees only the pointer type; the player, the tests and the
// benchmarks use the definitions here.
//
// A sound is played as two OpenAL sources with direct channels, one per
// output side, each on a stereo buffer that holds the samples in its own
// side's channel only. That way the left and right gains are exactly the
// ones computed from volume and pan, whatever OpenAL Soft's own panning law
// is on the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/WinTypes.h"

// The frequency range a sound buffer accepts; 0 restores the file's own rate.
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_RIGHT = 10000;

// The sound format as a wave file's "fmt " chunk stores it.
struct WaveFormat {
  std::uint16_t wFormatTag = 0;
  std::uint16_t nChannels = 0;
  std::uint32_t nSamplesPerSec = 0;
  std::uint32_t nAvgBytesPerSec = 0;
  std::uint16_t nBlockAlign = 0;
  std::uint16_t wBitsPerSample = 0;
  std::uint16_t cbSize = 0;
};

namespace snd {
void ApplySettingsToAllBuffers();
}

class SoundBuffer {
 public:
  // Makes a buffer on the device slot from mono PCM samples (8 or 16 bits).
  // nullptr when the slot has no output, the format cannot be played or the
  // output has no sources left.
  static SoundBuffer* Create(int nDevice, bool b3D, const WaveFormat& format, const std::uint8_t* samples,
                             std::size_t bytes);
  ~SoundBuffer();
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  // DSBSTATUS_PLAYING, with DSBSTATUS_LOOPING when it loops; 0 when stopped.
  DWORD GetStatus() const;
  void Play(DWORD dwFlags);
  // Stops and keeps the play position.
  void Stop();
  // Back to the first sample. A playing sound goes on playing from there.
  void Rewind();

  // Each returns false and keeps the previous value when the value is out of
  // range or the buffer has no such control (pan on a 3D buffer).
  bool SetVolume(LONG lVolume);
  bool SetPan(LONG lPan);
  bool SetFrequency(std::uint64_t dwHz);
  LONG GetVolume() const { return m_volume; }
  LONG GetPan() const { return m_pan; }
  DWORD GetFrequency() const { return m_frequency; }

  // The 3D settings of a slot-0 buffer.
  void SetMinDistance(float d);
  void SetMaxDistance(float d);
  float GetMinDistance() const { return m_minDistance; }
  float GetMaxDistance() const { return m_maxDistance; }

  // The settings group (snd::SoundGroup) whose volume applies to the sound.
  void SetGroup(int group);
  int Group() const { return m_group; }

  // The linear gains sent to each side (tests read them).
  double LeftGain() const;
  double RightGain() const;

  int Device() const { return m_device; }
  bool Is3D() const { return m_is3D; }
  DWORD FileRate() const { return m_fileRate; }
  std::size_t Frames() const { return m_frames; }

 private:
  SoundBuffer() = default;
  void ApplyGains();
  friend void snd::ApplySettingsToAllBuffers();

  int m_device = 0;
  bool m_is3D = false;
  DWORD m_fileRate = 0;
  DWORD m_frequency = 0;
  std::size_t m_frames = 0;
  LONG m_volume = 0;
  LONG m_pan = 0;
  int m_group = 0;
  float m_minDistance = 1.0f;
  float m_maxDistance = 1.0e9f;
  unsigned m_buffers[2] = {0, 0};
  unsigned m_sources[2] = {0, 0};
};

// 0 until the first SetFrequency of the process, then the frequency that
// call read from its sound.
extern DWORD g_dwBaseFrequency;

namespace snd {

// The listener of slot 0 as the sounds there hear it.
struct Listener {
  float position[3] = {0, 0, 0};
  float dopplerFactor = 1.0f;
  float distanceFactor = 1.0f;
};

// Whether the slot has an output context.
bool HasDevice(int nDevice);
// Opens the output and the slot's context if needed. Returns 0 on success,
// 1 when no output device could be opened, 2 when the slot's context could
// not be made.
int OpenSlot(int nDevice);
// The listener of slot 0, nullptr until the first load there made it.
Listener* GetListener();
// Makes the listener of slot 0 once; applies its settings to the output.
Listener* CreateListener();
void ApplyListener();

// Makes every context creation fail while set (tests of the set-up failure).
void FailContextsForTests(bool fail);

}  // namespace snd
