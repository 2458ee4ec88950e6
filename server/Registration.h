// Checking a registration request and wording the answer the player hears.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "server/ScoreStore.h"

struct RegistrationLimits {
  int maxScore = 3000;
  int maxNameChars = 32;
};

// The query of a registration (keys as sent; a key may come more than once).
using QueryParams = std::multimap<std::string, std::string>;

// A score that may be stored, or the one-line reason why not.
struct CheckedScore {
  std::optional<NewScore> score;
  std::string problem;
};

CheckedScore CheckRegistration(const QueryParams& query, const RegistrationLimits& limits);

// Where the score stands, in sentences separated by "<P>" (the game turns
// each into a line of its message). Plain text: no name appears in it.
std::string StandingText(const NewScore& score, const Standing& standing);

// Whether text is UTF-8 as the standard defines it (no overlong forms, no
// surrogates, nothing above U+10FFFF); counts its characters.
bool IsUtf8(const std::string& text, size_t& characters);
