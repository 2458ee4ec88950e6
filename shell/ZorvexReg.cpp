#include "shell/ZorvexReg.h"

#include <charconv>

#include "platform/Profile.h"
#include "sound/SoundSettings.h"

namespace {

int NumberOr(const std::string& text, int fallback) {
  int db = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, db);
  if (ec != std::errc() || ptr != end || text.empty()) return fallback;
  return db;
}

}  // namespace

std::string CZorvexReg::ReadString(const std::string& section, const std::string& entry,
                                   const std::string& defaultValue) {
  return plat::GetProfileString(section, entry, defaultValue);
}

bool CZorvexReg::WriteString(const std::string& section, const std::string& entry, const std::string& value) {
  return plat::WriteProfileString(section, entry, value);
}

void CZorvexReg::Load() {
  // What a save cut short by a kill left behind holds the player's values:
  // it goes at the start, not only at the next save, which may never come.
  plat::RemoveProfileLeftovers();
  plat::ProfileSection entries;
  plat::ReadProfileSection("", entries);
  for (auto [entry, value] : Values()) {
    const auto it = entries.find(entry);
    *value = it == entries.end() ? std::string() : it->second;
  }
}

bool CZorvexReg::Save() {
  // One save for all values: a kill part-way can never pair a new area with
  // an old name.
  plat::ProfileSection entries;
  for (auto [entry, value] : Values()) entries[entry] = *value;
  return plat::WriteProfileSection("", entries);
}

void CZorvexReg::ApplySoundSettings() const {
  snd::SetGroupVolumeDb(snd::SOUND_GROUP_SPEECH, NumberOr(m_strSpeechVolume, snd::kDefaultSpeechDb));
  snd::SetGroupVolumeDb(snd::SOUND_GROUP_EFFECTS, NumberOr(m_strEffectsVolume, snd::kDefaultEffectsDb));
  snd::SetNarrowStereo(m_strNarrowStereo == "1");
  snd::SetMaxClipMb(NumberOr(m_strSoundFileLimit, snd::kDefaultMaxClipMb));
}

void CZorvexReg::TakeSoundSettings() {
  m_strSpeechVolume = std::to_string(snd::GroupVolumeDb(snd::SOUND_GROUP_SPEECH));
  m_strEffectsVolume = std::to_string(snd::GroupVolumeDb(snd::SOUND_GROUP_EFFECTS));
  m_strNarrowStereo.assign(1, snd::NarrowStereo() ? '1' : '0');
  m_strSoundFileLimit = std::to_string(snd::MaxClipMb());
}
