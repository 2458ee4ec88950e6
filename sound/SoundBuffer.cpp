// A loaded sound: two OpenAL sources on two stereo buffers, one per output
// side (see SoundBuffer.h), on the context of its device slot.
#include "sound/SoundBuffer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/SoundOutput.h"
#include "sound/SoundPlay.h"
#include "sound/SoundSettings.h"

using snd::ContextOf;
using snd::MakeCurrent;

namespace {

double GainOf(LONG hundredthsDb) { return std::pow(10.0, static_cast<double>(hundredthsDb) / 2000.0); }

}  // namespace

SoundBuffer* SoundBuffer::Create(int nDevice, bool b3D, const WaveFormat& format, const std::uint8_t* samples,
                                 std::size_t bytes) {
  ALCcontext* ctx = ContextOf(nDevice);
  if (!ctx) return nullptr;
  // What a sound buffer accepts: mono PCM of 8 or 16 bits at a rate it can
  // play. A channel count of 0 gets past the file checks and ends here.
  if (format.nChannels != 1) return nullptr;
  if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return nullptr;
  if (format.nSamplesPerSec < DSBFREQUENCY_MIN || format.nSamplesPerSec > DSBFREQUENCY_MAX) return nullptr;
  const std::size_t sampleBytes = format.wBitsPerSample / 8;
  const std::size_t frames = samples ? bytes / sampleBytes : 0;
  if (frames == 0) return nullptr;

  // Each side's buffer is stereo with the other channel silent.
  const std::uint8_t silence = sampleBytes == 1 ? 0x80 : 0x00;
  std::vector<std::uint8_t> side[2];
  for (int s = 0; s < 2; ++s) {
    side[s].assign(frames * 2 * sampleBytes, silence);
    std::uint8_t* dst = side[s].data() + static_cast<std::size_t>(s) * sampleBytes;
    const std::uint8_t* src = samples;
    if (sampleBytes == 1) {
      for (std::size_t i = 0; i < frames; ++i, dst += 2) *dst = src[i];
    } else {
      // The file is little-endian; OpenAL wants the machine's own order.
      for (std::size_t i = 0; i < frames; ++i, dst += 4, src += 2) {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(src[0] | (src[1] << 8)));
        std::memcpy(dst, &v, 2);
      }
    }
  }

  MakeCurrent(ctx);
  alGetError();
  ALuint buffers[2] = {0, 0};
  alGenBuffers(2, buffers);
  if (alGetError() != AL_NO_ERROR) return nullptr;
  const ALenum alFormat = sampleBytes == 1 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
  for (int s = 0; s < 2; ++s) {
    alBufferData(buffers[s], alFormat, side[s].data(), static_cast<ALsizei>(side[s].size()),
                 static_cast<ALsizei>(format.nSamplesPerSec));
  }
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(2, buffers);
    return nullptr;
  }
  ALuint sources[2] = {0, 0};
  alGenSources(2, sources);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(2, buffers);
    return nullptr;
  }

  auto* sb = new SoundBuffer;
  snd::AddBuffer(sb);
  sb->m_device = nDevice;
  sb->m_is3D = b3D;
  sb->m_fileRate = format.nSamplesPerSec;
  sb->m_frequency = format.nSamplesPerSec;
  sb->m_frames = frames;
  for (int s = 0; s < 2; ++s) {
    sb->m_buffers[s] = buffers[s];
    sb->m_sources[s] = sources[s];
    const ALuint src = sources[s];
    alSourcei(src, AL_BUFFER, static_cast<ALint>(buffers[s]));
    alSourcei(src, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    // Placed on the listener: centred, and with the distance clamped to the
    // minimum distance the distance model leaves the gain untouched.
    alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(src, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(src, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    if (!b3D) alSourcef(src, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcef(src, AL_PITCH, 1.0f);
  }
  sb->ApplyGains();
  return sb;
}

SoundBuffer::~SoundBuffer() {
  snd::RemoveBuffer(this);
  ALCcontext* ctx = ContextOf(m_device);
  if (!ctx) return;  // the output was torn down under us (tests only)
  MakeCurrent(ctx);
  alSourceStopv(2, m_sources);
  alDeleteSources(2, m_sources);
  alDeleteBuffers(2, m_buffers);
}

DWORD SoundBuffer::GetStatus() const {
  if (!ContextOf(m_device)) return 0;
  MakeCurrent(ContextOf(m_device));
  ALint state = AL_STOPPED;
  alGetSourcei(m_sources[0], AL_SOURCE_STATE, &state);
  if (state != AL_PLAYING) return 0;
  ALint looping = AL_FALSE;
  alGetSourcei(m_sources[0], AL_LOOPING, &looping);
  return DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0);
}

void SoundBuffer::Play(DWORD dwFlags) {
  if (!ContextOf(m_device)) return;
  const bool playing = GetStatus() & DSBSTATUS_PLAYING;
  const ALint loop = (dwFlags & DSBPLAY_LOOPING) ? AL_TRUE : AL_FALSE;
  alSourcei(m_sources[0], AL_LOOPING, loop);
  alSourcei(m_sources[1], AL_LOOPING, loop);
  // Playing a sound that already plays only changes its flags; OpenAL would
  // restart it.
  if (!playing) alSourcePlayv(2, m_sources);
}

void SoundBuffer::Stop() {
  if (!(GetStatus() & DSBSTATUS_PLAYING)) return;
  alSourcePausev(2, m_sources);
}

void SoundBuffer::Rewind() {
  if (!ContextOf(m_device)) return;
  if (GetStatus() & DSBSTATUS_PLAYING) {
    // Restarting both sides in one call keeps them in step and the sound
    // playing, as a move of a playing buffer's position does.
    alSourcePlayv(2, m_sources);
  } else {
    alSourceRewindv(2, m_sources);
  }
}

bool SoundBuffer::SetVolume(LONG lVolume) {
  if (lVolume > DSBVOLUME_MAX || lVolume < DSBVOLUME_MIN) return false;
  m_volume = lVolume;
  ApplyGains();
  return true;
}

bool SoundBuffer::SetPan(LONG lPan) {
  if (m_is3D) return false;
  if (lPan > DSBPAN_RIGHT || lPan < DSBPAN_LEFT) return false;
  m_pan = lPan;
  ApplyGains();
  return true;
}

bool SoundBuffer::SetFrequency(std::uint64_t dwHz) {
  DWORD hz = 0;
  if (dwHz == DSBFREQUENCY_ORIGINAL) {
    hz = m_fileRate;
  } else if (dwHz >= DSBFREQUENCY_MIN && dwHz <= DSBFREQUENCY_MAX) {
    hz = static_cast<DWORD>(dwHz);
  } else {
    return false;
  }
  m_frequency = hz;
  ALCcontext* ctx = ContextOf(m_device);
  if (ctx) {
    MakeCurrent(ctx);
    const float pitch = static_cast<float>(static_cast<double>(hz) / static_cast<double>(m_fileRate));
    alSourcef(m_sources[0], AL_PITCH, pitch);
    alSourcef(m_sources[1], AL_PITCH, pitch);
  }
  return true;
}

void SoundBuffer::SetMinDistance(float d) {
  m_minDistance = d;
  ALCcontext* ctx = ContextOf(m_device);
  if (!ctx || !m_is3D) return;
  MakeCurrent(ctx);
  for (ALuint src : m_sources) alSourcef(src, AL_REFERENCE_DISTANCE, d);
}

void SoundBuffer::SetMaxDistance(float d) {
  m_maxDistance = d;
  ALCcontext* ctx = ContextOf(m_device);
  if (!ctx || !m_is3D) return;
  MakeCurrent(ctx);
  for (ALuint src : m_sources) alSourcef(src, AL_MAX_DISTANCE, d);
}

void SoundBuffer::SetGroup(int group) {
  m_group = group;
  ApplyGains();
}

// The player's volume for the sound's group comes on top of the sound's own
// volume; pan turns the far side down, by pan/100 dB (less in narrow
// stereo).
double SoundBuffer::LeftGain() const {
  const LONG base = m_volume + snd::GroupVolumeDb(m_group) * 100;
  return GainOf(m_is3D || m_pan <= 0 ? base : base - snd::FarSideAttenuation(m_pan));
}

double SoundBuffer::RightGain() const {
  const LONG base = m_volume + snd::GroupVolumeDb(m_group) * 100;
  return GainOf(m_is3D || m_pan >= 0 ? base : base - snd::FarSideAttenuation(m_pan));
}

void SoundBuffer::ApplyGains() {
  ALCcontext* ctx = ContextOf(m_device);
  if (!ctx) return;
  MakeCurrent(ctx);
  alSourcef(m_sources[0], AL_GAIN, static_cast<float>(LeftGain()));
  alSourcef(m_sources[1], AL_GAIN, static_cast<float>(RightGain()));
}
