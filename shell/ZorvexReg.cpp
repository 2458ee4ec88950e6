#include "shell/ZorvexReg.h"

#include "platform/profile.h"

std::string CZorvexReg::ReadString(const std::string& section, const std::string& entry,
                                   const std::string& defaultValue) {
  return plat::GetProfileString(section, entry, defaultValue);
}

bool CZorvexReg::WriteString(const std::string& section, const std::string& entry, const std::string& value) {
  return plat::WriteProfileString(section, entry, value);
}

void CZorvexReg::Load() {
  m_strAria = ReadString("", "aria", "");
  m_strName = ReadString("", "name", "");
}

void CZorvexReg::Save() {
  WriteString("", "aria", m_strAria);
  WriteString("", "name", m_strName);
}
