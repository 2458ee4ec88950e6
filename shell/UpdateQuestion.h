// "Update" asks before the game closes: the signed release description is
// brought and checked, and the player hears and sees the new version, its
// size and what is new, then says whether to install it now.
#pragma once

#include <string>

#include "updater/ReleaseInfo.h"

// The maker's update key this game was built with ("" for none: then the
// game hands over to the launcher at once, which says why it cannot update).
const char* GameUpdateKey();

// The download area's folder of this game, as the launcher is told it.
inline constexpr const char* kGameServerPath = "zorvexc";

// The game's folder of the download area (ZORVEX_DOWNLOAD_BASE, else the
// built-in one), ending in "/".
std::string UpdateBase();

// "Version X is available, N MB. What is new: … Install now?" in the
// player's language (the notes in language where the release has them).
std::string UpdateQuestionText(const ReleaseInfo& release, const std::string& language);
