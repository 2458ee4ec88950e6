// The process-wide output: the device, its slots and the listener (the
// loaded sounds themselves are SoundBuffer.cpp's).
//
// One OpenAL device carries the program's whole output; each device slot is a
// context on it with a listener of its own. Contexts are made when a slot is
// first asked for and stay until the process ends.
#include "sound/SoundSystem.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "sound/OutputPeriod.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundOutput.h"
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

}  // namespace

DWORD g_dwBaseFrequency = 0;

namespace snd {

ALCcontext* ContextOf(int nDevice) { return ValidSlot(nDevice) ? Out().context[nDevice] : nullptr; }

void MakeCurrent(ALCcontext* ctx) {
  Output& o = Out();
  if (o.current != ctx) {
    alcMakeContextCurrent(ctx);
    o.current = ctx;
  }
}

void AddBuffer(SoundBuffer* buffer) { Out().buffers.insert(buffer); }
void RemoveBuffer(SoundBuffer* buffer) { Out().buffers.erase(buffer); }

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
    attrs = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
             ALC_FLOAT_SOFT,           ALC_FREQUENCY,   o.loopbackRate,
             ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE};
  }
  // A running playback device is reset by new attributes, which clicks; the
  // first context already asked for everything both slots need.
  if (o.loopback || !otherSlotOpen) {
    const ALCint common[] = {ALC_HRTF_SOFT, ALC_FALSE,          ALC_MONO_SOURCES,
                             kMonoSources,  ALC_STEREO_SOURCES, kStereoSources};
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
