// The files an install puts outside the game's folder for the desktop: the
// command, the menu entry, the AppStream metainfo and the manual page. A
// release carries their new versions in its base folder's share/; an update
// puts them in place of the installed ones, so that the menu and the
// software centre speak of the version that runs.
#pragma once

#include <string>

// Replaces, from baseFolder/share/, each of these files that the install
// at prefix has (one it lacks is not made: the install chose where its
// files go). Each one is either all old or all new. False with error when
// one could not be written; the ones before it stay refreshed.
bool RefreshDesktopFiles(const std::string& baseFolder, const std::string& prefix, std::string& error);
