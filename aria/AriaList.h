// The areas a player can register a score under: "Secret", then the
// countries. The game's registration dialog offers them and the score
// server accepts nothing else, so both take the list from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The 195 areas in the order the dialog lists them.
const std::vector<std::string>& AriaList();

// Whether text is one of the areas, exactly as listed (case-sensitive).
bool IsAria(std::string_view text);
