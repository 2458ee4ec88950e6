#include "platform/translate.h"

#include <cstdlib>
#include <cstring>

#include <wx/filename.h>
#include <wx/translation.h>

namespace plat {
namespace {

constexpr char kDomain[] = "zorvexc";

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// The language gettext itself would pick: LC_ALL, else LC_MESSAGES, else
// LANG; LANGUAGE's list comes first, except in the C locale, where gettext
// ignores it too.
std::string WantedLanguage() {
  const char* locale = Env("LC_ALL");
  if (!locale) locale = Env("LC_MESSAGES");
  if (!locale) locale = Env("LANG");
  const bool plainC = !locale || std::strcmp(locale, "C") == 0 || std::strncmp(locale, "C.", 2) == 0 ||
                      std::strcmp(locale, "POSIX") == 0;
  if (!plainC) {
    if (const char* list = Env("LANGUAGE")) {
      const std::string first(list, std::strcspn(list, ":"));
      if (!first.empty()) return first;
    }
  }
  return locale ? locale : "";
}

}  // namespace

std::string LoadTranslations(const std::string& catalogDir) {
  // The Japanese texts are the program's own; every other language gets
  // the English ones.
  const std::string language = WantedLanguage().compare(0, 2, "ja") == 0 ? "ja" : "en";
  LoadTranslationsFor(language, catalogDir);
  return language;
}

bool LoadTranslationsFor(const std::string& language, const std::string& catalogDir) {
  auto* translations = new wxTranslations;
  // Not the toolkit's guess from the system locale: the language is ours to
  // choose, and no system locale needs to be installed for it.
  translations->SetLanguage(wxString::FromUTF8(language.c_str()));
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString::FromUTF8(catalogDir.c_str()));
  wxTranslations::Set(translations);  // takes ownership, drops the old one
  // The catalog's texts are a mix (the Japanese messages and English
  // others), so no language is "already there": always load it.
  return translations->AddCatalog(kDomain, wxLANGUAGE_UNKNOWN);
}

std::string Tr(const char* text) {
  const wxString original = wxString::FromUTF8(text);
  return wxGetTranslation(original).utf8_string();
}

}  // namespace plat
