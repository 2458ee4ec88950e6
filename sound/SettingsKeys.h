// The keys that change the sound settings, the same in every scene, and the
// recorded clips that say the new volume.
//   F2 / F3  voices (speech) down / up
//   F4 / F5  effects and music down / up
#pragma once

#include <optional>
#include <string>

#include "platform/WinTypes.h"

namespace snd {

constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F2 = 0x71;
constexpr UINT VK_F3 = 0x72;
constexpr UINT VK_F4 = 0x73;
constexpr UINT VK_F5 = 0x74;

struct VolumeKey {
  int group;      // SoundGroup
  int direction;  // +1 up, -1 down
};

// The volume step a key asks for; nothing for any other key.
std::optional<VolumeKey> VolumeKeyOf(UINT nChar);

// Levels 0 to 10 (see GroupVolumeLevel), each with a clip of its own.
constexpr int kVolumeLevels = 11;

// The clip that says a group's volume level, as the game writes sound
// names: "\sound\keys\speech7" (without the extension).
std::string VolumeClipName(int group, int level);

}  // namespace snd
