// The player's language for every text the program shows or says. The
// catalogs come from po/ and are installed with the program (locale/ in
// its base folder).
#pragma once

#include <string>

namespace plat {

// The language for the environment's locale (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG, as gettext reads them): "ja" for a Japanese one, "en" otherwise.
std::string LanguageFromEnvironment();

// Loads the catalog of LanguageFromEnvironment() from catalogDir and
// returns the language.
std::string LoadTranslations(const std::string& catalogDir);

// The same with the language given ("ja" or "en"); tests use it.
bool LoadTranslationsFor(const std::string& language, const std::string& catalogDir);

// Back to the texts as written (no catalog).
void UnloadTranslations();

// The language of the catalog loaded last ("ja" or "en"); "en" when none
// is: the language of texts that come from elsewhere (a release's notes).
std::string LoadedLanguage();

// The translation of text (UTF-8) in the loaded catalog; the text itself
// when there is none.
std::string Tr(const char* text);

}  // namespace plat

// Marks a text that is kept now and passed to plat::Tr later (a constant):
// xgettext finds it for po/zorvexc.pot by this name. It leaves the text as
// it is.
#define ZC_TR_NOOP(text) text
