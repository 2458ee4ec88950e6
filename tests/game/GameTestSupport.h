// What the game's tests and benchmarks share: a base folder with small
// pictures and short sounds made on the spot, a clock that notes every pause,
// and ways to read back what the scene's players are doing.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/WinTypes.h"
#include "sound/SoundPlay.h"

class CSceenGame;
class SoundBuffer;

namespace gt {

constexpr int kWidth = 732;
constexpr int kHeight = 570;

// Sizes of the pictures written into the test base folder.
struct ArtSizes {
  int ufoW = 40, ufoH = 20;
  int fighterW = 40, fighterH = 20;
  int misileW = 10, misileH = 20;
  int explosionW = 100, explosionH = 100;
};

// The colours of the pictures in the test base folder.
constexpr COLORREF kUfoColour = RGB(0, 200, 0);
constexpr COLORREF kFighterColour = RGB(0, 0, 255);
constexpr COLORREF kMisileColour = RGB(255, 255, 255);
constexpr COLORREF kExplosionColour = RGB(255, 128, 0);

// A base folder with every picture and sound the game names, removed when
// the object goes. The UFO, missile and fighter pictures have a black top
// left pixel; everything else in them is coloured.
class TestAssets {
 public:
  explicit TestAssets(const ArtSizes& sizes = {});
  ~TestAssets();
  TestAssets(const TestAssets&) = delete;
  TestAssets& operator=(const TestAssets&) = delete;
  std::string dir;
  ArtSizes sizes;
};

// One folder for the whole test program.
const TestAssets& SharedAssets();

// Switches the process to the loopback device once; true when sounds load.
bool LoopbackReady();

// A virtual clock that runs a hook before every real pause (the sound
// layer's yields of 0 ms are not pauses and are left out).
class PauseClock : public plat::VirtualClock {
 public:
  using plat::VirtualClock::VirtualClock;
  void Sleep(DWORD ms) override {
    if (ms == 0) return;
    if (beforePause) beforePause(ms);
    plat::VirtualClock::Sleep(ms);
  }
  std::function<void(DWORD)> beforePause;
};

// Installs a clock for its lifetime.
class ClockGuard {
 public:
  explicit ClockGuard(plat::Clock& c) { plat::SetClock(&c); }
  ~ClockGuard() { plat::SetClock(nullptr); }
};

const SoundBuffer* Buffer(const CSoundPlay& play, int id);
bool IsPlaying(const CSoundPlay& play, int id);
bool IsLooping(const CSoundPlay& play, int id);
std::set<int> PlayingIds(const CSoundPlay& play);

// Writes down, in order, what the scene starts saying and showing around
// each pause: "clip <id>", "msg1 <text>", "msg2 <text>", "pause <ms>"; and
// in `timed` the same without the pauses, each marked with the clock's
// milliseconds since t0 ("3000 clip 12"), however the time passed: by a
// pause or by ticks, with Look after each.
class Timeline {
 public:
  Timeline(const CSceenGame& game, PauseClock& clock);
  ~Timeline();
  // Takes in what changed since the last look.
  void Look();
  std::vector<std::string> events;
  std::vector<std::string> timed;
  DWORD t0;

 private:
  const CSceenGame& m_game;
  PauseClock& m_clock;
  std::set<int> m_playing;
  std::string m_msg1, m_msg2;
};

// A list of events and pauses as `events` holds them, as `timed` would
// hold it with t0 at its start, ended by "<ms> end" at the end of the last
// pause.
std::vector<std::string> AtTimes(const std::vector<std::string>& events);

}  // namespace gt
