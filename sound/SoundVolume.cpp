#include "sound/SoundVolume.h"

#include <cstdint>

CSoundVolume g_SoundVolume;

namespace {

// ASCII letters only, so multi-byte UTF-8 characters stay as they are.
void ToUpper(std::string& s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

}  // namespace

LONG CSoundVolume::GetFileVolume(const std::string& strFileName) {
  std::string key = strFileName;
  ToUpper(key);
  for (std::size_t i = 0; i < m_arrNames.size(); ++i) {
    ToUpper(m_arrNames[i]);
    if (m_arrNames[i] != key) continue;
    if (i >= m_arrValues.size()) return -1;
    // Stored as attenuation; a positive number means that much quieter.
    const auto v = static_cast<std::int32_t>(m_arrValues[i]);
    return v > 0 ? -static_cast<LONG>(v) : static_cast<LONG>(v);
  }
  return -1;
}
