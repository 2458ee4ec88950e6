// The two values the game remembers between runs: the area and the name the
// player last registered a score under.
#pragma once

#include <string>

class CZorvexReg {
 public:
  virtual ~CZorvexReg() = default;

  static std::string ReadString(const std::string& section, const std::string& entry,
                                const std::string& defaultValue);
  static bool WriteString(const std::string& section, const std::string& entry, const std::string& value);

  void Load();
  void Save();

  std::string m_strAria;
  std::string m_strName;
};
