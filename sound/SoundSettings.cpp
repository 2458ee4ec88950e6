/*
 * Holds the volume of each sound group, the stereo mode and the clip size limit in file-local
 * state. A volume or stereo change is stored first and then pushed to the loaded sounds, which
 * therefore see the new value; setting the value already held stops before that walk. The clip
 * limit is not pushed and only answers later queries.
 */
#include "sound/SoundSettings.h"

#include <algorithm>
#include <cstdlib>

namespace snd {

// Applies the current settings to every loaded sound (SoundSystem.cpp).
void ApplySettingsToAllBuffers();

namespace {

int g_groupDb[2] = {0, 0};
bool g_narrow = false;
int g_maxClipMb = kDefaultMaxClipMb;

bool ValidGroup(int group) { return group == SOUND_GROUP_EFFECTS || group == SOUND_GROUP_SPEECH; }

// Accepts both separators: "sound\voice\Score.zsd" gives "voice". A path without a folder gives an
// empty string, which GroupOfFile counts as effects.
std::string ParentFolder(const std::string& path) {
  const auto last = path.find_last_of("\\/");
  if (last == std::string::npos || last == 0) return {};
  const auto before = path.find_last_of("\\/", last - 1);
  const auto from = before == std::string::npos ? 0 : before + 1;
  return path.substr(from, last - from);
}

}  // namespace

int GroupOfFile(const std::string& path) {
  const std::string folder = ParentFolder(path);
  for (const char* speech : {"menu", "voice", "stage", "text", "no", "keys"})
    if (folder == speech) return SOUND_GROUP_SPEECH;
  return SOUND_GROUP_EFFECTS;
}

void SetGroupVolumeDb(int group, int db) {
  if (!ValidGroup(group)) return;
  db = std::clamp(db, kMinVolumeDb, kMaxVolumeDb);
  // Whole steps from the top; a value between steps goes down to the next.
  const int below = kMaxVolumeDb - db;
  // Rounds the distance up: -4 is 4 below, (4 + 2) / 3 * 3 = 6, so -6.
  db = kMaxVolumeDb - (below + kVolumeStepDb - 1) / kVolumeStepDb * kVolumeStepDb;
  db = std::max(db, kMinVolumeDb);
  if (g_groupDb[group] == db) return;
  g_groupDb[group] = db;
  ApplySettingsToAllBuffers();
}

int GroupVolumeDb(int group) { return ValidGroup(group) ? g_groupDb[group] : 0; }

int StepGroupVolume(int group, int direction) {
  if (!ValidGroup(group)) return 0;
  // Any direction not above zero steps down; at either end the clamp leaves the volume unchanged.
  SetGroupVolumeDb(group, g_groupDb[group] + (direction > 0 ? kVolumeStepDb : -kVolumeStepDb));
  return g_groupDb[group];
}

// For example, -12 dB gives (-12 + 30) / 3 = level 6.
int GroupVolumeLevel(int group) { return (GroupVolumeDb(group) - kMinVolumeDb) / kVolumeStepDb; }

void SetNarrowStereo(bool on) {
  if (g_narrow == on) return;
  g_narrow = on;
  ApplySettingsToAllBuffers();
}

bool NarrowStereo() { return g_narrow; }

void SetMaxClipMb(int mb) { g_maxClipMb = std::clamp(mb, kMinClipMb, kMaxClipMb); }

int MaxClipMb() { return g_maxClipMb; }

std::uint64_t MaxClipBytes() { return static_cast<std::uint64_t>(g_maxClipMb) << 20; }

// Pan 5000 gives 5000 in full stereo but 5000 * 12 * 100 / 10000 = 600, or 6 dB, in narrow.
long FarSideAttenuation(long pan) {
  const long a = std::labs(pan);
  if (!g_narrow) return a;
  // The whole pan range is squeezed into 12 dB, so every position still
  // sounds different from its neighbours.
  return std::min(a, 10000L) * kNarrowStereoMaxDb * 100 / 10000;
}

}  // namespace snd
