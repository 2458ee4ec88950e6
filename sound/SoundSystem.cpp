// The process-wide output and the loaded sounds on it.
//
// One OpenAL device carries the program's whole output; each device slot is a
// context on it with a listener of its own. Contexts are made when a slot is
// first asked for and stay until the process ends.
#include "sound/SoundSystem.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "sound/OutputPeriod.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundPlay.h"
#include "sound/SoundSettings.h"

namespace {

// A long game keeps a few hundred sounds loaded per slot, each holding two
// sources; leave plenty of room so that a late sound never finds none left.
constexpr ALCint kStereoSources = 4096;
constexpr ALCint kMonoSources = 16;
constexpr int kSlots = 2;

struct Output {
  ALCdevice* device = nullptr;
  bool loopback = false;
  int loopbackRate = 0;
  bool openTried = false;
  bool shortPeriod = false;  // our period went into the library's configuration
  ALCcontext* context[kSlots] = {nullptr, nullptr};
  bool contextFailed[kSlots] = {false, false};
  bool failContexts = false;
  ALCcontext* current = nullptr;
  std::unique_ptr<snd::Listener> listener;
  // Every loaded sound, so that a change of the sound settings reaches the
  // ones already playing.
  std::set<SoundBuffer*> buffers;
};

// Never destroyed: the devices live until the process ends, and no player's
// destructor may find the output gone during static destruction.
Output& Out() {
  static Output* out = new Output;
  return *out;
}

bool ValidSlot(int nDevice) { return nDevice >= 0 && nDevice < kSlots; }

ALCcontext* ContextOf(int nDevice) { return ValidSlot(nDevice) ? Out().context[nDevice] : nullptr; }

void MakeCurrent(ALCcontext* ctx) {
  Output& o = Out();
  if (o.current != ctx) {
    alcMakeContextCurrent(ctx);
    o.current = ctx;
  }
}

double GainOf(LONG hundredthsDb) { return std::pow(10.0, static_cast<double>(hundredthsDb) / 2000.0); }

}  // namespace

DWORD g_dwBaseFrequency = 0;

namespace snd {

bool HasDevice(int nDevice) { return ContextOf(nDevice) != nullptr; }

int OpenSlot(int nDevice) {
  if (!ValidSlot(nDevice)) return 1;
  Output& o = Out();
  if (o.context[nDevice]) return 0;
  if (!o.device) {
    // One attempt per process: a missing or broken sound server can take a
    // long time to fail, and every sounding object asks again.
    if (o.openTried) return 1;
    o.openTried = true;
    {
      // The library reads its configuration at this first call.
      snd::ShortPeriodRequest period;
      o.device = alcOpenDevice(nullptr);
      o.shortPeriod = period.Requested();
    }
    if (!o.device) return 1;
  }

  std::vector<ALCint> attrs;
  const bool otherSlotOpen = o.context[0] || o.context[1];
  if (o.loopback) {
    attrs = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
             ALC_FREQUENCY,            o.loopbackRate,  ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE};
  }
  // A running playback device is reset by new attributes, which clicks; the
  // first context already asked for everything both slots need.
  if (o.loopback || !otherSlotOpen) {
    const ALCint common[] = {ALC_HRTF_SOFT, ALC_FALSE, ALC_MONO_SOURCES, kMonoSources,
                             ALC_STEREO_SOURCES, kStereoSources};
    attrs.insert(attrs.end(), std::begin(common), std::end(common));
    if (o.shortPeriod) {
      // Libraries newer than the configuration route take the period from
      // the refresh rate asked for at context creation.
      ALCint freq = 0;
      alcGetIntegerv(o.device, ALC_FREQUENCY, 1, &freq);
      if (freq > 0) {
        attrs.push_back(ALC_REFRESH);
        attrs.push_back(std::max<ALCint>(1, freq / snd::kPeriodFrames));
      }
    }
  }
  attrs.push_back(0);

  ALCcontext* ctx = o.failContexts ? nullptr : alcCreateContext(o.device, attrs.data());
  if (!ctx) {
    const bool first = !o.contextFailed[nDevice];
    o.contextFailed[nDevice] = true;
    return first ? 2 : 3;
  }
  o.context[nDevice] = ctx;
  return 0;
}

OutputTiming GetOutputTiming() {
  OutputTiming t;
  Output& o = Out();
  if (!o.device) return t;
  ALCint freq = 0, refresh = 0;
  alcGetIntegerv(o.device, ALC_FREQUENCY, 1, &freq);
  alcGetIntegerv(o.device, ALC_REFRESH, 1, &refresh);
  t.frequency = freq;
  t.periodFrames = refresh > 0 ? freq / refresh : 0;
  if (alcIsExtensionPresent(o.device, "ALC_SOFT_device_clock")) {
    auto get = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(o.device, "alcGetInteger64vSOFT"));
    ALCint64SOFT ns = 0;
    if (get) get(o.device, ALC_DEVICE_LATENCY_SOFT, 1, &ns);
    t.latencyNs = ns;
  }
  return t;
}

void ApplySettingsToAllBuffers() {
  for (SoundBuffer* b : Out().buffers) b->ApplyGains();
}

void FailContextsForTests(bool fail) { Out().failContexts = fail; }

Listener* GetListener() { return Out().listener.get(); }

Listener* CreateListener() {
  Output& o = Out();
  if (!o.context[SOUND_DEVICE_3D]) return nullptr;
  if (!o.listener) o.listener = std::make_unique<Listener>();
  return o.listener.get();
}

void ApplyListener() {
  Output& o = Out();
  if (!o.listener || !o.context[SOUND_DEVICE_3D]) return;
  MakeCurrent(o.context[SOUND_DEVICE_3D]);
  const Listener& l = *o.listener;
  alListener3f(AL_POSITION, l.position[0], l.position[1], l.position[2]);
  alDopplerFactor(l.dopplerFactor);
  // The distance factor says how many metres one unit is; OpenAL expresses
  // the same through the speed of sound in units per second.
  if (l.distanceFactor > 0.0f) alSpeedOfSound(343.3f / l.distanceFactor);
}

bool UseLoopbackDevice(int sampleRate) {
  Output& o = Out();
  if (o.device || sampleRate <= 0) return false;
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto supported =
      reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
  if (!open || !supported) return false;
  ALCdevice* dev = open(nullptr);
  if (!dev) return false;
  if (!supported(dev, sampleRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
    alcCloseDevice(dev);
    return false;
  }
  o.device = dev;
  o.loopback = true;
  o.loopbackRate = sampleRate;
  o.openTried = true;
  // Tests end without the program's own shut-down: close the device at exit
  // so the library has nothing left open to report.
  static const bool closeAtExit = (std::atexit(ShutDown), true);
  (void)closeAtExit;
  return true;
}

std::vector<float> RenderLoopback(std::size_t frames) {
  std::vector<float> out(frames * 2, 0.0f);
  Output& o = Out();
  if (!o.loopback || !o.device || frames == 0) return out;
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(o.device, "alcRenderSamplesSOFT"));
  if (render) render(o.device, out.data(), static_cast<ALCsizei>(frames));
  return out;
}

void ShutDown() { ResetForTests(); }

void ResetForTests() {
  Output& o = Out();
  alcMakeContextCurrent(nullptr);
  o.current = nullptr;
  for (ALCcontext*& ctx : o.context) {
    if (ctx) alcDestroyContext(ctx);
    ctx = nullptr;
  }
  if (o.device) alcCloseDevice(o.device);
  o.device = nullptr;
  o.loopback = false;
  o.loopbackRate = 0;
  o.openTried = false;
  o.shortPeriod = false;
  o.contextFailed[0] = o.contextFailed[1] = false;
  o.failContexts = false;
  o.listener.reset();
  g_dwBaseFrequency = 0;
  SetGroupVolumeDb(SOUND_GROUP_SPEECH, 0);
  SetGroupVolumeDb(SOUND_GROUP_EFFECTS, 0);
  SetNarrowStereo(false);
}

}  // namespace snd

// ---------------------------------------------------------------------------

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
  Out().buffers.insert(sb);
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
  Out().buffers.erase(this);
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
