// The player's sound settings, on top of every volume and pan the game sets:
// one volume for speech (the voice clips) and one for the effects with the
// music, in steps of 3 dB, and a narrow-stereo mode for players with
// one-sided hearing or a single speaker. They shape what reaches the
// speakers; the volumes and pans the game sets and stores stay as they are.
//
// The sound layer starts neutral (both volumes 0 dB, full stereo); the
// program applies the player's remembered settings, whose defaults are
// kDefaultSpeechDb and kDefaultEffectsDb.
#pragma once

#include <cstdint>
#include <string>

namespace snd {

enum SoundGroup { SOUND_GROUP_EFFECTS = 0, SOUND_GROUP_SPEECH = 1 };

constexpr int kVolumeStepDb = 3;
constexpr int kMinVolumeDb = -30;
constexpr int kMaxVolumeDb = 0;
// Voices stand well clear of the game's sounds: speech at full volume, the
// effects and music below it (measured in a real game moment; see the asset
// checks).
constexpr int kDefaultSpeechDb = 0;
constexpr int kDefaultEffectsDb = -12;
// In narrow stereo the far side is at most this far below the near side.
constexpr int kNarrowStereoMaxDb = 12;

// The largest sound file that is read, in MiB: ten times the largest clip
// the game ships (the game's spoken help, 1.2 MB), so a file far larger
// than any real clip is refused before a byte of it is read, instead of
// taking the memory its header asks for. A setting like the volumes, kept
// within kMinClipMb to kMaxClipMb.
constexpr int kDefaultMaxClipMb = 12;
constexpr int kMinClipMb = 1;
constexpr int kMaxClipMb = 1024;
void SetMaxClipMb(int mb);
int MaxClipMb();
std::uint64_t MaxClipBytes();

// Which group a sound file belongs to: the clips in the voice folders
// (menu, voice, stage, text, no, keys) are speech, everything else is
// effects and music.
int GroupOfFile(const std::string& path);

// Volume of a group in dB, kMinVolumeDb to kMaxVolumeDb; a value outside is
// clamped, one between steps goes to the step below.
void SetGroupVolumeDb(int group, int db);
int GroupVolumeDb(int group);
// One step up (+1) or down (-1); returns the new volume in dB.
int StepGroupVolume(int group, int direction);
// 0 (quietest) to 10 (loudest): the volume as the player hears it named.
int GroupVolumeLevel(int group);

void SetNarrowStereo(bool on);
bool NarrowStereo();

// The attenuation of a buffer's far side in hundredths of a dB for a pan
// (positive, 0 at centre), under the current stereo mode.
long FarSideAttenuation(long pan);

}  // namespace snd
