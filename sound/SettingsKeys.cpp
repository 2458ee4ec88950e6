/*
 * Maps four function keys to a sound group and a step, and builds clip names from a group and
 * level.
 */
#include "sound/SettingsKeys.h"

#include "sound/SoundSettings.h"

namespace snd {

std::optional<VolumeKey> VolumeKeyOf(UINT nChar) {
  switch (nChar) {
    case VK_F2:
      return VolumeKey{SOUND_GROUP_SPEECH, -1};
    case VK_F3:
      return VolumeKey{SOUND_GROUP_SPEECH, +1};
    case VK_F4:
      return VolumeKey{SOUND_GROUP_EFFECTS, -1};
    case VK_F5:
      return VolumeKey{SOUND_GROUP_EFFECTS, +1};
    default:
      return std::nullopt;
  }
}

// Any group but speech gets the effects name; level 10 there gives \sound\keys\effects10.
std::string VolumeClipName(int group, int level) {
  return std::string("\\sound\\keys\\") + (group == SOUND_GROUP_SPEECH ? "speech" : "effects") + std::to_string(level);
}

}  // namespace snd
