// The catalogs as built into the base folder: the Japanese messages exactly
// as written under Japanese, English under anything else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Message.h"
#include "platform/Speech.h"
#include "platform/Translate.h"

namespace {

const std::string kCatalogs = std::string(ZC_TEST_BASE_DIR) + "/locale";

class Translations : public ::testing::Test {
 protected:
  // The loaded catalog outlives a test's body, so it is dropped here, which also runs when an
  // ASSERT ends a test early.
  void TearDown() override { plat::UnloadTranslations(); }
};

struct Text {
  const char* written;  // as the program writes it
  // Holds the expected translation, whatever its language: English in kMessages, but Japanese in
  // the table of spoken texts below, whose keys are English.
  const char* english;
};

// Every message the programs show.
const std::vector<Text> kMessages = {
    {"協調レベル設定失敗", "Could not set up the sound output."},
    {"これはWAVファイルではありません", "This is not a WAV file."},
    {"fmt チャンクが見つかりません", "The fmt chunk was not found."},
    {"WAVフォーマットの読み込み失敗", "Could not read the WAV format."},
    {"リニアPCMフォーマットを想定しています", "Linear PCM format is expected."},
    {"音源はモノラルである必要があります", "The sound must be mono."},
    {"dataチャンクが見つかりません", "The data chunk was not found."},
    {"Windows ソケットの初期化に失敗しました。", "The network could not be initialized."},
    {"接続に失敗しました。", "Connection failed."},
    {"アップデート準備プログラム", "Update preparation"},
    {"このゲームはすべてのユーザー向けにインストールされているため、ここからは更新できません。"
     "新しいバージョンはパッケージマネージャー（apt など）から入手してください。",
     "This game is installed for all users, so it cannot be updated from here. "
     "Get new versions from the package manager (such as apt)."},
};

TEST_F(Translations, MessagesAreExactUnderJapaneseAndEnglishOtherwise) {
  ASSERT_TRUE(plat::LoadTranslationsFor("en", kCatalogs)) << "no English catalog in " << kCatalogs;
  for (const Text& t : kMessages) EXPECT_EQ(plat::Tr(t.written), t.english) << t.written;
  // Loaded straight over the English catalog with no unload between, so the second load has to
  // replace the first. The keys are themselves Japanese, so each one must come back unchanged.
  ASSERT_TRUE(plat::LoadTranslationsFor("ja", kCatalogs)) << "no Japanese catalog in " << kCatalogs;
  for (const Text& t : kMessages) EXPECT_EQ(plat::Tr(t.written), t.written);
}

TEST_F(Translations, SpokenAndPromptTextsFollowTheLanguage) {
  const std::vector<Text> spoken = {
      {"Press Enter to close this message.", "Enterキーでこのメッセージを閉じます。"},
      {"Close button: closes without registering.", "Closeボタン: 登録せずに閉じます。"},
      {"User name", "ユーザー名"},
  };
  // The keys are English here, so the roles swap: Japanese has to translate them, and English
  // further down has to hand the key back.
  ASSERT_TRUE(plat::LoadTranslationsFor("ja", kCatalogs));
  for (const Text& t : spoken) EXPECT_EQ(plat::Tr(t.written), t.english) << t.written;
  // The dialog's own labels stay as they are in both languages.
  for (const char* label : {"Your Name", "Aria", "Send", "Close", "Do you register a record with a net?"}) {
    EXPECT_EQ(plat::Tr(label), label);
  }
  ASSERT_TRUE(plat::LoadTranslationsFor("en", kCatalogs));
  for (const Text& t : spoken) EXPECT_EQ(plat::Tr(t.written), t.written);
}

// What a player sees and hears of a message box in each language.
TEST_F(Translations, AMessageBoxShowsAndSaysTheChosenLanguage) {
  // One list serves both checks: expected[0] is the text shown, and the whole list is what is
  // spoken, the message first and then the hint on how to close it.
  for (const auto& [language, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"ja", {"接続に失敗しました。", "Enterキーでこのメッセージを閉じます。"}},
           {"en", {"Connection failed.", "Press Enter to close this message."}}}) {
    ASSERT_TRUE(plat::LoadTranslationsFor(language, kCatalogs));
    // Both captures must exist before the message box opens. They are made anew for each language,
    // so the count of one message holds on the second round too.
    plat::MessageCapture shown;
    speech::SpeechCapture said;
    plat::MessageBox(plat::Tr("接続に失敗しました。"));
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_EQ(shown.messages[0].text, expected[0]);
    EXPECT_EQ(said.Texts(), expected) << language;
  }
}

TEST_F(Translations, LanguageComesFromTheLocaleAsGettextReadsIt) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* language;
  };
  // LC_ALL beats LC_MESSAGES, which beats LANG. LANGUAGE is a list read from the left: "fr:ja"
  // skips French and gives ja, "en_GB:ja" stops at English, and "fr:de" ends in en although LANG
  // is Japanese.
  const std::vector<Case> cases = {
      {{{"LANG", "ja_JP.UTF-8"}}, "ja"},
      {{{"LANG", "de_DE.UTF-8"}}, "en"},
      {{}, "en"},
      {{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "C"}}, "en"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, "ja"},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ja:en"}}, "ja"},
      {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "fr:ja"}}, "ja"},
      {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "fr:de"}}, "en"},
      {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "en_GB:ja"}}, "en"},
      {{{"LANGUAGE", "ja"}}, "en"},  // ignored in the C locale, as gettext does
  };
  // Saving, clearing and restoring all go by this list, so a variable used in a case must be named
  // here or it leaks into the next one.
  const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::map<std::string, std::optional<std::string>> saved;
  // An unset variable is kept as nullopt, apart from one set to an empty string. The value is
  // copied because getenv's pointer need not survive the changes below.
  for (const char* n : names) saved[n] = std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt;
  for (const Case& c : cases) {
    for (const char* n : names) unsetenv(n);
    std::string label;
    for (const auto& [k, v] : c.env) {
      setenv(k.c_str(), v.c_str(), 1);
      label += k + "=" + v + " ";
    }
    // EXPECT rather than ASSERT, so a failing case cannot leave before the environment is put
    // back.
    EXPECT_EQ(plat::LanguageFromEnvironment(), c.language) << label;
  }
  for (const auto& [n, v] : saved) {
    if (v) {
      setenv(n.c_str(), v->c_str(), 1);
    } else {
      unsetenv(n.c_str());
    }
  }
}

}  // namespace
