// The user's profile: string entries addressed by company key, application
// name, section and entry. Stored as a small text file under the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config, with the home
// folder taken from the password database when HOME is not set), in
// <company>/<application>/profile.ini.
// On Windows the registry holds it instead: platform/windows/RegistryProfile.h.
#pragma once

#include <map>
#include <string>

namespace plat {

// Sets the company key; the application name is AppName().
void SetRegistryKey(const std::string& company);

std::string GetProfileString(const std::string& section, const std::string& entry, const std::string& defaultValue);
bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);

// The entries of one section, by entry name.
using ProfileSection = std::map<std::string, std::string>;

enum class ProfileState {
  Missing,     // no profile yet (first run): reads as empty, may be written
  Read,        // read in full
  Unreadable,  // there, but not a regular file we can read in full: never replaced
};

// Reads the profile file once and hands back every entry of the section.
ProfileState ReadProfileSection(const std::string& section, ProfileSection& entries);

// Sets the given entries of the section in one save: the whole file is
// written beside the old one and renamed over it, so a crash leaves either
// all of the old values or all of the new ones. Entries of other sections
// and entries not named stay as they were. Refuses (returns false, writes
// nothing) when the existing file could not be read, or when the new one
// would be larger than kMaxProfileBytes (it could never be read again).
bool WriteProfileSection(const std::string& section, const ProfileSection& entries);

// Why the last WriteProfileSection or WriteProfileString failed, in the
// player's language ("the disk is full."); empty after one that succeeded.
std::string LastProfileSaveError();

// Tells the player in a spoken box that this run's settings could not be
// saved, with LastProfileSaveError() as the reason.
void TellProfileNotSaved();

// Removes what an interrupted save left beside the profile: a kill between
// writing the new file and renaming it over the old one leaves it under a
// passing name, with the player's values in it. Run once at start; a save
// removes them too.
void RemoveProfileLeftovers();

// The file that holds the current company's and application's entries;
// empty when there is no home folder to keep it in (nothing is then read or
// written).
std::string ProfilePath();

// The largest profile file that is read; a larger one is left untouched.
constexpr long long kMaxProfileBytes = 1 << 20;

}  // namespace plat
