// The player's language for every text the program shows or says. The
// catalogs come from po/ and are installed with the program (locale/ in
// its base folder).
#pragma once

#include <string>

namespace plat {

// Picks the language from the environment (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG): Japanese for a Japanese locale, English otherwise, and loads its
// catalog from catalogDir. Returns the language chosen ("ja" or "en").
std::string LoadTranslations(const std::string& catalogDir);

// The same with the language given ("ja" or "en"); tests use it.
bool LoadTranslationsFor(const std::string& language, const std::string& catalogDir);

// The translation of text (UTF-8) in the loaded catalog; the text itself
// when there is none.
std::string Tr(const char* text);

}  // namespace plat
