#include "platform/Translate.h"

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

// Our catalogs live in one known folder. The toolkit's own loader would
// also search the system's folders, which needs the application object;
// messages can come before there is one (the launcher in a console).
class CatalogLoader : public wxTranslationsLoader {
 public:
  explicit CatalogLoader(const wxString& dir) : m_dir(dir) {}

  wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override {
    const wxString path = Path(domain, lang);
    return wxFileName::FileExists(path) ? wxMsgCatalog::CreateFromFile(path, domain) : nullptr;
  }

  wxArrayString GetAvailableTranslations(const wxString& domain) const override {
    wxArrayString found;
    for (const char* lang : {"en", "ja"}) {
      if (wxFileName::FileExists(Path(domain, lang))) found.Add(lang);
    }
    return found;
  }

 private:
  wxString Path(const wxString& domain, const wxString& lang) const {
    return m_dir + "/" + lang + "/LC_MESSAGES/" + domain + ".mo";
  }
  wxString m_dir;
};

bool IsJapanese(const std::string& name) { return name.compare(0, 2, "ja") == 0; }
bool IsEnglish(const std::string& name) { return name.compare(0, 2, "en") == 0; }

}  // namespace

// As gettext picks a catalog among the two we have: LC_ALL, else
// LC_MESSAGES, else LANG; before them the first of LANGUAGE's list that we
// have, except in the C locale, where gettext ignores LANGUAGE too.
std::string LanguageFromEnvironment() {
  const char* locale = Env("LC_ALL");
  if (!locale) locale = Env("LC_MESSAGES");
  if (!locale) locale = Env("LANG");
  const bool plainC = !locale || std::strcmp(locale, "C") == 0 || std::strncmp(locale, "C.", 2) == 0 ||
                      std::strcmp(locale, "POSIX") == 0;
  if (const char* list = Env("LANGUAGE"); list && !plainC) {
    std::string rest = list;
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string entry = rest.substr(0, colon);
      if (IsJapanese(entry)) return "ja";
      if (IsEnglish(entry)) return "en";
      rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return "en";  // none of them: the texts as for any other language
  }
  // The Japanese texts are the program's own; every other language gets
  // the English ones.
  return locale && IsJapanese(locale) ? "ja" : "en";
}

std::string LoadTranslations(const std::string& catalogDir) {
  const std::string language = LanguageFromEnvironment();
  LoadTranslationsFor(language, catalogDir);
  return language;
}

namespace {

std::string& Loaded() {
  static std::string language = "en";
  return language;
}

}  // namespace

void UnloadTranslations() {
  wxTranslations::Set(nullptr);
  Loaded() = "en";
}

std::string LoadedLanguage() { return Loaded(); }

bool LoadTranslationsFor(const std::string& language, const std::string& catalogDir) {
  Loaded() = language;
  auto* translations = new wxTranslations;
  // Not the toolkit's guess from the system locale: the language is ours to
  // choose, and no system locale needs to be installed for it.
  translations->SetLanguage(wxString::FromUTF8(language.c_str()));
  translations->SetLoader(new CatalogLoader(wxString::FromUTF8(catalogDir.c_str())));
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
