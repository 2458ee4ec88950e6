// The one-entry calls, the same over every system's store.
#include "platform/Profile.h"

namespace plat {

std::string GetProfileString(const std::string& section, const std::string& entry, const std::string& defaultValue) {
  ProfileSection entries;
  ReadProfileSection(section, entries);
  const auto it = entries.find(entry);
  return it == entries.end() ? defaultValue : it->second;
}

bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) {
  return WriteProfileSection(section, {{entry, value}});
}

}  // namespace plat
