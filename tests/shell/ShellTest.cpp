#include <sys/fsuid.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "game/SceenGame.h"
#include "menu/SceenMenu.h"
#include "platform/Clock.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Speech.h"
#include "platform/System.h"
#include "shell/KeyRouting.h"
#include "shell/ZorvexCDlg.h"
#include "sound/SoundSystem.h"
#include "ProfileFixture.h"
#include "TestFiles.h"

#include <wx/defs.h>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- keys

struct RouteCase {
  int scene;
  bool down;
  UINT vk;
  KeyRoute want;
};

TEST(KeyRouting, WhatReachesWhichEntryPoint) {
  const KeyRoute none{};
  const RouteCase cases[] = {
      // game: every key but Escape goes to the pre-translation hook, down and up
      {SCENE_GAME, true, VK_LEFT, {true, false, false, false}},
      {SCENE_GAME, false, VK_LEFT, {true, false, true, false}},
      {SCENE_GAME, true, VK_RIGHT, {true, false, false, false}},
      {SCENE_GAME, true, VK_UP, {true, false, false, false}},
      {SCENE_GAME, true, VK_DOWN, {true, false, false, false}},
      {SCENE_GAME, true, VK_TAB, {true, false, false, false}},
      {SCENE_GAME, true, VK_RETURN, {true, false, false, false}},
      {SCENE_GAME, true, VK_SPACE, {true, true, false, false}},
      {SCENE_GAME, false, VK_SPACE, {true, false, true, false}},
      {SCENE_GAME, true, 'Z', {true, true, false, false}},
      {SCENE_GAME, true, VK_ESCAPE, {false, true, false, false}},
      {SCENE_GAME, false, VK_ESCAPE, {false, false, true, false}},
      // menu: only releases, Escape and navigation keys included
      {SCENE_MENU, true, VK_DOWN, none},
      {SCENE_MENU, false, VK_DOWN, {false, false, false, true}},
      {SCENE_MENU, true, VK_SPACE, none},
      {SCENE_MENU, false, VK_RETURN, {false, false, false, true}},
      {SCENE_MENU, false, VK_ESCAPE, {false, false, false, true}},
      // between scenes nothing is told
      {SCENE_NONE, false, VK_SPACE, none},
      {SCENE_NONE, true, VK_SPACE, none},
  };
  for (const RouteCase& c : cases) {
    const KeyRoute r = RouteKey(c.scene, c.down, c.vk);
    SCOPED_TRACE(::testing::Message() << "scene " << c.scene << (c.down ? " down " : " up ") << c.vk);
    EXPECT_EQ(r.gamePreTranslate, c.want.gamePreTranslate);
    EXPECT_EQ(r.gameKeyDown, c.want.gameKeyDown);
    EXPECT_EQ(r.gameKeyUp, c.want.gameKeyUp);
    EXPECT_EQ(r.menuKeyUp, c.want.menuKeyUp);
  }
}

TEST(KeyRouting, ToolkitKeysMapToVirtualKeys) {
  const std::pair<int, UINT> cases[] = {
      {WXK_LEFT, 0x25},
      {WXK_UP, 0x26},
      {WXK_RIGHT, 0x27},
      {WXK_DOWN, 0x28},
      {WXK_SPACE, 0x20},
      {WXK_RETURN, 0x0D},
      {WXK_NUMPAD_ENTER, 0x0D},
      {WXK_ESCAPE, 0x1B},
      {'z', 0x5A},
      {'Z', 0x5A},
      {'a', 'A'},
      {WXK_F1, 0x70},
      {WXK_SHIFT, 0x10},
      {WXK_NUMPAD5, 0x65},
      {',', kVkOther},
      {WXK_MEDIA_PLAY_PAUSE, kVkOther},
  };
  for (auto [wx, vk] : cases) EXPECT_EQ(VkFromToolkitKey(wx), vk) << wx;
}

TEST(KeyRouting, SystemKeysAreAltF10AndAnythingWithAlt) {
  const struct {
    int key;
    bool alt;
    bool system;
  } cases[] = {
      {WXK_ALT, false, true},      {WXK_ALT, true, true},      {WXK_F10, false, true},    {WXK_DOWN, true, true},
      {'X', true, true},           {WXK_DOWN, false, false},   {WXK_F1, false, false},    {WXK_F11, false, false},
      {WXK_CONTROL, false, false}, {WXK_ESCAPE, false, false}, {WXK_SPACE, false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSystemKey(c.key, c.alt), c.system) << c.key << (c.alt ? " with Alt" : "");
}

// ---------------------------------------------------------------- settings

TEST_F(ProfileDir, FirstRunReadsEmptyValues) {
  CZorvexReg reg;
  reg.Load();
  EXPECT_EQ(reg.m_strAria, "");
  EXPECT_EQ(reg.m_strName, "");
}

TEST_F(ProfileDir, AnyTextRoundTripsUnderTheApplicationKey) {
  const std::string odd[] = {"Japan",     "名前",        "a=b", "[section]",  "two\nlines",
                             "tab\there", "back\\slash", "",    "  blanks  ", "\r\n"};
  for (const std::string& name : odd) {
    CZorvexReg reg;
    reg.m_strAria = "Viet Nam";
    reg.m_strName = name;
    reg.Save();
    CZorvexReg again;
    again.Load();
    EXPECT_EQ(again.m_strName, name);
    EXPECT_EQ(again.m_strAria, "Viet Nam");
  }
  EXPECT_TRUE(fs::exists(m_dir / "wexco" / "ZorvexC" / "profile.ini"));
  EXPECT_EQ(CZorvexReg::ReadString("", "name", "x"), "\r\n");
  EXPECT_EQ(CZorvexReg::ReadString("other", "name", "x"), "x");
}

TEST_F(ProfileDir, DamagedStoreReadsAsMissingEntriesAndGoodLinesSurvive) {
  fs::create_directories(m_dir / "wexco" / "ZorvexC");
  std::ofstream(m_dir / "wexco" / "ZorvexC" / "profile.ini", std::ios::binary)
      << "garbage without tabs\n\tname\tbad\\qescape\n\taria\tJapan\n\x01\x02\xff\n";
  CZorvexReg reg;
  reg.Load();
  EXPECT_EQ(reg.m_strName, "");
  EXPECT_EQ(reg.m_strAria, "Japan");
}

// ---------------------------------------------------------------- shell

// A base folder with the menu sounds and a fake launcher, a profile folder,
// the virtual clock and captured pages and messages.
class Shell : public ProfileDir {
 protected:
  void SetUp() override {
    ProfileDir::SetUp();
    snd::UseLoopbackDevice();
    m_base = testfiles::MakeTempDir("base");
    testfiles::WriteMenuSounds(m_base);
    m_oldCwd = fs::current_path();
    fs::current_path(m_base);
    plat::SetUrlOpener([this](const std::string& url) {
      m_urls.push_back(url);
      return true;
    });
    m_dlg = std::make_unique<CZorvexCDlg>(&m_wnd);
    m_dlg->m_fnEndDialog = [this](int r) { m_endResult = r; };
    m_dlg->m_fnPostQuit = [this] { ++m_quits; };
  }
  void TearDown() override {
    m_dlg.reset();
    plat::SetUrlOpener(nullptr);
    fs::current_path(m_oldCwd);
    fs::remove_all(m_base);
    ProfileDir::TearDown();
  }
  // A key pressed and let go in the game's window.
  void Release(UINT vk) {
    m_dlg->OnKey(true, vk);
    m_dlg->OnKey(false, vk);
  }
  void Tick() { m_dlg->OnTimer(1); }

  plat::ScopedVirtualClock m_clock;
  plat::OffscreenWnd m_wnd{732, 570};
  fs::path m_base;
  fs::path m_oldCwd;
  std::unique_ptr<CZorvexCDlg> m_dlg;
  std::vector<std::string> m_urls;
  int m_endResult = -1;
  int m_quits = 0;
  plat::MessageCapture m_messages;
};

TEST_F(Shell, StartsOnTheMenuFromTheCurrentFolder) {
  m_dlg->OnInitDialog();
  EXPECT_EQ(m_dlg->m_nScene, SCENE_MENU);
  ASSERT_NE(m_dlg->m_pMenu, nullptr);
  EXPECT_EQ(m_dlg->m_pGame, nullptr);
  EXPECT_EQ(m_dlg->m_strBaseDir, fs::canonical(m_base).string());
  // The menu waits half a second before greeting the player.
  ASSERT_FALSE(m_clock.clock.m_sleeps.empty());
  EXPECT_EQ(m_clock.clock.m_sleeps.front(), 500u);
}

// The Escape that closes the registration dialog is let go over the menu:
// that release, and any other whose press the window never got, is not the
// menu's to read out.
TEST_F(Shell, AReleaseWhosePressWentElsewhereIsNotTheMenus) {
  m_dlg->OnInitDialog();
  ASSERT_NE(m_dlg->m_pMenu, nullptr);
  const int cursor = m_dlg->m_pMenu->m_nCursor;
  for (UINT vk : {VK_ESCAPE, VK_DOWN, VK_SPACE}) m_dlg->OnKey(false, vk);
  EXPECT_EQ(m_dlg->m_pMenu->m_nCursor, cursor);
  Tick();
  EXPECT_EQ(m_dlg->m_nScene, SCENE_MENU);
  Release(VK_DOWN);
  EXPECT_EQ(m_dlg->m_pMenu->m_nCursor, cursor + 1);
  m_dlg->OnKey(false, VK_DOWN);  // its press was already let go
  EXPECT_EQ(m_dlg->m_pMenu->m_nCursor, cursor + 1);
}

TEST_F(Shell, ResultPagesOpenAndTheMenuStays) {
  m_dlg->OnInitDialog();
  const std::string base = plat::Setting("ZORVEX_SCORE_SERVER", ZC_SCORE_SERVER_DEFAULT);
  Release(VK_DOWN);
  Release(VK_DOWN);  // NetRecord
  const struct {
    UINT move;
    std::string data;
  } pages[] = {{0, "1"}, {VK_DOWN, "0"}, {VK_DOWN, "2"}};
  for (const auto& page : pages) {
    if (page.move) Release(page.move);
    const int cursor = m_dlg->m_pMenu->m_nCursor;
    Release(VK_SPACE);
    Tick();
    ASSERT_FALSE(m_urls.empty());
    EXPECT_EQ(m_urls.back(), base + "/game/zorvex/GameResult.asp?data=" + page.data);
    EXPECT_EQ(m_dlg->m_nScene, SCENE_MENU);
    EXPECT_EQ(m_dlg->m_pMenu->m_nCursor, cursor);
    const size_t opened = m_urls.size();
    Tick();  // the code was consumed: nothing more happens
    EXPECT_EQ(m_urls.size(), opened);
  }
  EXPECT_EQ(m_urls.size(), 3u);
  EXPECT_EQ(ResultPageUrl(MENU_UPDATE), "");
}

// Each outcome is said once, by speech alone: no box to close.
TEST_F(Shell, ResultPageSaysWhetherItOpened) {
  m_dlg->OnInitDialog();
  Release(VK_DOWN);
  Release(VK_DOWN);  // NetRecord
  for (bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "opens" : "cannot open");
    plat::SetUrlOpener([opens](const std::string&) { return opens; });
    speech::SpeechCapture capture;
    Release(VK_SPACE);
    Tick();
    Tick();
    EXPECT_EQ(capture.Texts(),
              std::vector<std::string>{opens ? "Opened in your browser." : "The result page could not be opened."});
    EXPECT_TRUE(m_messages.messages.empty());
    EXPECT_EQ(m_dlg->m_nScene, SCENE_MENU);
  }
}

TEST_F(Shell, EndSavesTheSettingsOnce) {
  m_dlg->OnInitDialog();
  m_dlg->m_reg.m_strName = "Ann";
  m_dlg->m_reg.m_strAria = "Japan";
  for (int i = 0; i < 6; ++i) Release(VK_DOWN);
  Release(VK_RETURN);
  Tick();
  EXPECT_EQ(m_endResult, 1);
  m_dlg->DestroyWindow();
  EXPECT_EQ(m_dlg->m_nScene, SCENE_NONE);
  EXPECT_EQ(m_dlg->m_pMenu, nullptr);
  EXPECT_EQ(plat::GetProfileString("", "name", "?"), "Ann");
  EXPECT_EQ(plat::GetProfileString("", "aria", "?"), "Japan");
}

TEST_F(Shell, EndBeforeTheProfileWasReadLeavesItAsItWas) {
  plat::WriteProfileString("", "name", "Ann");
  plat::WriteProfileString("", "aria", "Japan");
  m_dlg->DestroyWindow();
  EXPECT_EQ(plat::GetProfileString("", "name", "?"), "Ann");
  EXPECT_EQ(plat::GetProfileString("", "aria", "?"), "Japan");
}

// Whatever keeps the settings from being saved, the player hears it once,
// with the reason, as the window goes; a save that works says nothing.
TEST_F(Shell, SettingsThatCannotBeSavedAreToldOnceAtTheEnd) {
  const fs::path folder = Folder();
  const fs::path profile = folder / "profile.ini";
  const std::string big = "\tname\tBig\n#" + std::string(plat::kMaxProfileBytes, 'x') + "\n";
  constexpr auto readAndEnter =
      fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool asNobody;     // when run as root, who may write anywhere
    std::string told;  // empty: nothing
  };
  const std::vector<Case> cases = {
      {"a folder that may not be written to",
       [&] {
         fs::create_directories(folder);
         for (const fs::path& p : {m_dir, m_dir / "wexco"}) fs::permissions(p, fs::perms::owner_all | readAndEnter);
         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | readAndEnter);
       },
       true, "Your settings could not be saved: the folder " + folder.string() + " may not be written to."},
      {"a profile larger than any the game reads",
       [&] {
         fs::create_directories(folder);
         std::ofstream(profile, std::ios::binary) << big;
       },
       false, "Your settings could not be saved: " + profile.string() + " is larger than 1 MiB; it is kept as it is."},
      {"a folder that takes the profile", [] {}, false, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    fs::permissions(m_dir, fs::perms::owner_all);
    fs::remove_all(m_dir / "wexco");
    tc.plant();
    m_messages.messages.clear();
    m_dlg = std::make_unique<CZorvexCDlg>(&m_wnd);
    m_dlg->OnInitDialog();
    m_dlg->m_reg.m_strName = "Ann";
    {
      // Files only are reached as nobody: setfsuid is this thread's alone,
      // and leaving root drops the right to write anywhere.
      const bool switchUser = tc.asNobody && ::geteuid() == 0;
      const uid_t before = static_cast<uid_t>(::setfsuid(switchUser ? 65534 : ::geteuid()));
      m_dlg->DestroyWindow();
      m_dlg->DestroyWindow();
      ::setfsuid(before);
    }
    m_dlg.reset();
    if (tc.told.empty()) {
      EXPECT_TRUE(m_messages.messages.empty());
      EXPECT_EQ(plat::GetProfileString("", "name", "?"), "Ann");
    } else {
      ASSERT_EQ(m_messages.messages.size(), 1u);
      EXPECT_EQ(m_messages.messages[0].text, tc.told);
      EXPECT_EQ(m_messages.messages[0].caption, "ZorvexC");
    }
  }
  fs::permissions(m_dir, fs::perms::owner_all);
  fs::remove_all(m_dir / "wexco");
}

TEST_F(Shell, UpdateStartsTheLauncherWithThreeArgumentsAndSaves) {
  // A stand-in launcher that writes the arguments it received, one a line.
  const fs::path out = m_base / "args.txt";
  {
    std::ofstream script(m_base / "HopperHttp");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.string() << ".part'\nmv '"
           << out.string() << ".part' '" << out.string() << "'\n";
  }
  fs::permissions(m_base / "HopperHttp", fs::perms::owner_all);
  m_dlg->OnInitDialog();
  m_dlg->m_reg.m_strName = "Bo";
  for (int i = 0; i < 5; ++i) Release(VK_DOWN);
  Release(VK_SPACE);
  Tick();
  EXPECT_EQ(m_quits, 1);
  m_dlg->DestroyWindow();
  EXPECT_EQ(plat::GetProfileString("", "name", "?"), "Bo");
  for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "/FILE=zorvexc\n/SERVER_PATH=zorvexc\n/APPTITLE=zorvexc\n");
}

TEST_F(Shell, MissingLauncherStillEndsTheProgramSilently) {
  m_dlg->OnInitDialog();
  EXPECT_TRUE(m_dlg->StartUpdater("zorvexc", "zorvexc", "zorvexc"));
  EXPECT_EQ(m_quits, 1);
  EXPECT_TRUE(m_messages.messages.empty());
}

TEST_F(Shell, MenuItemsStartTheGameInTheirMode) {
  for (int item : {0, 1}) {
    m_dlg->OnInitDialog();
    for (int i = 0; i < item; ++i) Release(VK_DOWN);
    Release(VK_SPACE);
    Tick();
    ASSERT_EQ(m_dlg->m_nScene, SCENE_GAME);
    ASSERT_NE(m_dlg->m_pGame, nullptr);
    EXPECT_EQ(m_dlg->m_pMenu, nullptr);
    EXPECT_EQ(m_dlg->m_pGame->m_nMode, item + 1);
    // Escape's release returns to a fresh menu once the opening
    // announcement has been said (the game's own keys wait for its end).
    Release(VK_ESCAPE);
    for (int i = 0; i < 50 && m_dlg->m_nScene == SCENE_GAME; ++i) {
      m_clock.clock.Advance(100);
      Tick();
    }
    EXPECT_EQ(m_dlg->m_nScene, SCENE_MENU);
    EXPECT_EQ(m_dlg->m_pMenu->m_nCursor, 0);
  }
}

struct EndCase {
  SceenResult code;
  bool dialog;
};

TEST_F(Shell, GameEndCodes) {
  const EndCase cases[] = {{GAME_END_MENU, false},
                           {GAME_END_NOSCORE, false},
                           {static_cast<SceenResult>(3), false},
                           {static_cast<SceenResult>(7), false}};
  for (const EndCase& c : cases) {
    m_dlg->OnInitDialog();
    m_dlg->ChangeScene(SCENE_GAME, 1);
    int dialogs = 0;
    m_dlg->m_fnRunRegistration = [&](std::string&, std::string&) { return ++dialogs, IDCANCEL; };
    m_dlg->m_pGame->m_nResult = c.code;
    Tick();
    EXPECT_EQ(m_dlg->m_nScene, SCENE_MENU) << c.code;
    EXPECT_EQ(dialogs, 0);
  }
}

TEST_F(Shell, RegistrationSendsModeAndScoreAndShowsTheAnswer) {
  for (int mode : {1, 2}) {
    m_dlg->OnInitDialog();
    m_dlg->m_reg.m_strName = "Old";
    m_dlg->m_reg.m_strAria = "Japan";
    m_dlg->ChangeScene(SCENE_GAME, mode - 1);
    m_dlg->m_pGame->m_nScore = 120;
    std::string seenName, seenAria;
    m_dlg->m_fnRunRegistration = [&](std::string& name, std::string& aria) {
      seenName = name;
      seenAria = aria;
      // The game keeps ticking behind the dialog; it must not be replaced.
      m_dlg->m_pGame->m_nResult = GAME_END_MENU;
      Tick();
      EXPECT_EQ(m_dlg->m_nScene, SCENE_GAME);
      name = "New & Co";
      aria = "UK";
      return IDOK;
    };
    int sends = 0;
    m_dlg->m_fnSendScore = [&](const std::string& aria, const std::string& name, int level, int score) {
      ++sends;
      EXPECT_EQ(aria, "UK");
      EXPECT_EQ(name, "New & Co");
      EXPECT_EQ(level, mode - 1);
      EXPECT_EQ(score, 120);
      return std::string("Thank you\r\n");
    };
    m_messages.messages.clear();
    m_dlg->m_pGame->m_nResult = GAME_END_REGISTER;
    Tick();
    EXPECT_EQ(seenName, "Old");
    EXPECT_EQ(seenAria, "Japan");
    EXPECT_EQ(sends, 1);
    ASSERT_EQ(m_messages.messages.size(), 1u);
    EXPECT_EQ(m_messages.messages[0].text, "Thank you\r\n");
    EXPECT_EQ(m_messages.messages[0].caption, "ZorvexC");
    EXPECT_EQ(m_dlg->m_reg.m_strName, "New & Co");
    EXPECT_EQ(m_dlg->m_reg.m_strAria, "UK");
    EXPECT_EQ(m_dlg->m_nScene, SCENE_MENU);
  }
}

TEST_F(Shell, CancelledRegistrationChangesNothingAndReturnsToTheMenu) {
  m_dlg->OnInitDialog();
  m_dlg->m_reg.m_strName = "Old";
  m_dlg->ChangeScene(SCENE_GAME, 1);
  m_dlg->m_fnRunRegistration = [](std::string& name, std::string&) {
    name = "Edited";
    return IDCANCEL;
  };
  int sends = 0;
  m_dlg->m_fnSendScore = [&](const std::string&, const std::string&, int, int) { return ++sends, std::string(); };
  m_dlg->m_pGame->m_nResult = GAME_END_REGISTER;
  Tick();
  EXPECT_EQ(sends, 0);
  EXPECT_TRUE(m_messages.messages.empty());
  EXPECT_EQ(m_dlg->m_reg.m_strName, "Old");
  EXPECT_EQ(m_dlg->m_nScene, SCENE_MENU);
}

TEST_F(Shell, EmptyAnswerIsStillShown) {
  m_dlg->OnInitDialog();
  m_dlg->ChangeScene(SCENE_GAME, 1);
  m_dlg->m_fnRunRegistration = [](std::string&, std::string&) { return IDOK; };
  m_dlg->m_fnSendScore = [](const std::string&, const std::string&, int, int) { return std::string(); };
  m_dlg->m_pGame->m_nResult = GAME_END_REGISTER;
  Tick();
  ASSERT_EQ(m_messages.messages.size(), 1u);
  EXPECT_EQ(m_messages.messages[0].text, "");
}

// A box a scene shows from inside its own call (here: a menu voice that
// cannot be played, from the key handler) keeps the window's events going:
// heartbeats, a close. Until the call has returned they must leave the
// scene in place; what they asked for happens afterwards.
TEST_F(Shell, ABoxShownFromASceneKeepsTheSceneUntilItsCallReturns) {
  const fs::path menu = m_base / "sound" / "menu";
  testfiles::WriteWav(menu / "game.zsd", 22050, 0.2, 440, 8000, 2);
  testfiles::WriteWav(menu / "end.zsd", 22050, 0.2, 440, 8000, 2);
  struct Seen {
    int scene;
    const CSceenMenu* menu;
    int endResult;
  };
  std::vector<Seen> seen;
  std::vector<std::string> texts;
  std::function<void()> whileUp;  // what the window does while the box is up
  const plat::MessageHandler old = plat::SetMessageHandler([&](const std::string& text, const std::string&) {
    texts.push_back(text);
    if (whileUp) whileUp();
    seen.push_back({m_dlg->m_nScene, m_dlg->m_pMenu, m_endResult});
  });
  auto heartbeats = [&] {
    for (int i = 0; i < 3; ++i) Tick();
  };

  m_dlg->OnInitDialog();
  const CSceenMenu* first = m_dlg->m_pMenu;
  whileUp = heartbeats;
  Release(VK_DOWN);   // "Game": its voice is refused
  Release(VK_SPACE);  // chosen: refused again, with the heartbeat running
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "音源はモノラルである必要があります");  // no catalog loaded: the text as written
  for (const Seen& s : seen) {
    EXPECT_EQ(s.scene, SCENE_MENU);
    EXPECT_EQ(s.menu, first);
  }
  Tick();  // the first heartbeat after the call starts the game
  EXPECT_EQ(m_dlg->m_nScene, SCENE_GAME);
  ASSERT_NE(m_dlg->m_pGame, nullptr);
  EXPECT_EQ(m_dlg->m_pGame->m_nMode, 2);

  // "End" with its voice refused, and the window closed while the box is
  // up (as the frame asks when it finds a scene's call running): the menu
  // stays until the box is gone, then the window closes once.
  m_dlg->ChangeScene(SCENE_MENU, 0);
  const CSceenMenu* second = m_dlg->m_pMenu;
  whileUp = nullptr;
  for (int i = 0; i < 5; ++i) Release(VK_DOWN);
  seen.clear();
  whileUp = [&] {
    heartbeats();
    EXPECT_TRUE(m_dlg->InSceneCall());
    m_dlg->CloseAfterSceneCall();
  };
  Release(VK_DOWN);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].menu, second);
  EXPECT_EQ(seen[0].endResult, -1);
  EXPECT_EQ(m_endResult, 1);

  // A release of the window itself while the box is up (its destructor's
  // path): settings saved at once, the scene released after the call.
  m_dlg->m_reg.m_strName = "Ann";
  m_endResult = -1;
  seen.clear();
  whileUp = [&] { m_dlg->DestroyWindow(); };
  Release(VK_SPACE);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].menu, second);
  EXPECT_EQ(plat::GetProfileString("", "name", "?"), "Ann");
  EXPECT_EQ(m_dlg->m_pMenu, nullptr);
  EXPECT_EQ(m_dlg->m_nScene, SCENE_NONE);
  Tick();
  EXPECT_EQ(m_endResult, -1);
  plat::SetMessageHandler(old);
}

}  // namespace
