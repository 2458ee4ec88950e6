// What a cut-off update leaves in an installation, and the names that say
// where to look. The game clears it when it starts, the updater before it
// works: a player who never updates again gets the room back too.
#pragma once

#include <string>

struct InstallNames {
  std::string lib;   // the folder that holds <name> and <name>-versions
  std::string name;  // "zorvexc"

  std::string Link() const { return lib + "/" + name; }
  std::string Versions() const { return lib + "/" + name + "-versions"; }
};

// The names of the installation whose base folder is folder (a real path):
// <lib>/<name>-versions/<version> when <lib>/<name> is a link, else the
// plain folder <lib>/<name>.
InstallNames InstallNamesOf(const std::string& folder);

// Half-unpacked releases and the links of steps that never happened. Only
// for the holder of the update lock.
void RemoveLeftovers(const InstallNames& names);

// For the game as it starts from baseFolder: removes the leftovers, and the
// update lock itself, unless an updater is at work. Never waits.
void RemoveUpdateLeftovers(const std::string& baseFolder);
