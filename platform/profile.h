// The user's profile: string entries addressed by company key, application
// name, section and entry. Stored as a small text file under the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), in
// <company>/<application>/profile.ini.
#pragma once

#include <string>

namespace plat {

// Sets the company key; the application name is AppName().
void SetRegistryKey(const std::string& company);

std::string GetProfileString(const std::string& section, const std::string& entry,
                             const std::string& defaultValue);
bool WriteProfileString(const std::string& section, const std::string& entry,
                        const std::string& value);

// The file that holds the current company's and application's entries.
std::string ProfilePath();

}  // namespace plat
