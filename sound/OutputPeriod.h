// How long the output holds a sound before it is heard. OpenAL Soft's
// default is three periods of 1024 frames (about 70 ms at 44100 Hz), too slow
// for a game whose keys answer with sound; we ask for three of 256 (about
// 17 ms) unless the player's own OpenAL configuration chooses the period.
#pragma once

#include <cstdint>
#include <string>

namespace snd {

constexpr int kPeriodFrames = 256;
constexpr int kPeriods = 3;

// True when the file sets period_size or periods to a value (in any
// section): the player chose the output buffer, and we leave it alone.
bool ConfigSetsPeriod(const std::string& path);

// While alive, the next OpenAL initialisation reads our period on top of
// the player's own configuration, unless that configuration sets one. The
// library reads its configuration once, at its first use, so this has an
// effect only around the first OpenAL call of the process. The environment
// is put back when it goes.
class ShortPeriodRequest {
 public:
  ShortPeriodRequest();
  ~ShortPeriodRequest();
  ShortPeriodRequest(const ShortPeriodRequest&) = delete;
  ShortPeriodRequest& operator=(const ShortPeriodRequest&) = delete;
  // Whether our period was put in.
  bool Requested() const { return !m_file.empty(); }

 private:
  std::string m_file;
  bool m_hadConf = false;
  std::string m_oldConf;
};

// What the open output reports: its rate, the frames it mixes at a time and
// the time from mixing a sample to hearing it (0 when the library does not
// say). All 0 when no output is open.
struct OutputTiming {
  int frequency = 0;
  int periodFrames = 0;
  std::int64_t latencyNs = 0;
};
OutputTiming GetOutputTiming();

}  // namespace snd
