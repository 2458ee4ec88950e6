// The values the game remembers between runs: the area and the name the
// player last registered a score under, the sound settings, and the day the
// game last looked for a new version.
#pragma once

#include <string>
#include <utility>
#include <vector>

class CZorvexReg {
 public:
  virtual ~CZorvexReg() = default;

  static std::string ReadString(const std::string& section, const std::string& entry, const std::string& defaultValue);
  static bool WriteString(const std::string& section, const std::string& entry, const std::string& value);

  // Reads the profile once and takes every value from it; a value the
  // profile does not hold reads as "".
  void Load();
  // Writes every value in one save. Returns false when nothing was written
  // (the profile could not be read, or the write failed).
  bool Save();

  std::string m_strAria;
  std::string m_strName;
  // The sound settings as the profile holds them: the speech volume and the
  // effects-and-music volume in dB ("0", "-9"; 0 down to -30 in steps of 3)
  // and the narrow-stereo mode ("1" on, anything else off), and the largest
  // sound file read, in MiB.
  std::string m_strSpeechVolume;
  std::string m_strEffectsVolume;
  std::string m_strNarrowStereo;
  std::string m_strSoundFileLimit;
  // The day (days since 1970-01-01, UTC) the menu last looked for a new
  // version: it looks at most once a day.
  std::string m_strUpdateCheckDay;

  // Gives the sound layer the remembered settings; a missing or unreadable
  // volume is the default.
  void ApplySoundSettings() const;
  // Takes the sound layer's current settings, to be remembered.
  void TakeSoundSettings();

 private:
  // Every remembered value with its profile entry (section ""). Load and
  // Save walk this list, so a new value needs only a line here.
  std::vector<std::pair<const char*, std::string*>> Values() {
    return {{"aria", &m_strAria},
            {"name", &m_strName},
            {"speech_volume", &m_strSpeechVolume},
            {"effects_volume", &m_strEffectsVolume},
            {"narrow_stereo", &m_strNarrowStereo},
            {"sound_file_limit_mb", &m_strSoundFileLimit},
            {"update_check_day", &m_strUpdateCheckDay}};
  }
};
