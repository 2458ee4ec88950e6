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
