/*
 * Drives a CSceenMenu through Start, Tick and OnKeyUp and checks its cursor, its result, its paint
 * requests and the buffers of its sound player. The fixture starts one menu per test on a virtual
 * clock, with sound files written to a temporary folder. Tests set that clock by hand and then
 * call Tick, so no real time has to pass. A filled slot in m_pBuffer is the sign that the sound
 * with that id was used.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "menu/SceenMenu.h"
#include "platform/Clock.h"
#include "sound/SettingsKeys.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSystem.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// An empty slot counts as not looping, so this can be asked before the sound was loaded.
bool Looping(const CSceenMenu& menu, int id) {
  const SoundBuffer* b = menu.m_SoundPlay.m_pBuffer[static_cast<size_t>(id)];
  return b && (b->GetStatus() & DSBSTATUS_LOOPING);
}

class Menu : public ::testing::Test {
 protected:
  // Start already plays the title voice, so the sound device and the sound files have to be in
  // place before it is called.
  void SetUp() override {
    snd::UseLoopbackDevice();
    m_base = testfiles::MakeTempDir("menu");
    testfiles::WriteMenuSounds(m_base);
    m_menu.Start(&m_wnd, m_base.string());
  }
  void TearDown() override {
    // The tests own the font that Start creates, so it is freed here.
    delete m_menu.m_pFont;
    fs::remove_all(m_base);
  }
  bool Loaded(int id) const { return m_menu.m_SoundPlay.m_pBuffer[static_cast<size_t>(id)] != nullptr; }

  // Declared before m_menu, so the virtual clock is in force before the menu is built and until
  // after it is destroyed.
  plat::ScopedVirtualClock m_clock;
  plat::OffscreenWnd m_wnd{732, 570};
  fs::path m_base;
  CSceenMenu m_menu;
};

TEST_F(Menu, StartGreetsAfterHalfASecond) {
  EXPECT_EQ(m_menu.m_items, (std::vector<std::string>{"Tutorial", "Game", "NetRecord", "NewChallenger", "NetCountry",
                                                      "Update", "End"}));
  EXPECT_EQ(m_clock.clock.m_sleeps, std::vector<DWORD>{500});
  EXPECT_TRUE(Loaded(0));   // the title voice was played
  EXPECT_FALSE(Loaded(1));  // nothing else yet
  EXPECT_EQ(m_menu.m_nCursor, 0);
  EXPECT_EQ(m_menu.m_nResult, RESULT_NONE);
  ASSERT_NE(m_menu.m_pFont, nullptr);
  EXPECT_EQ(m_menu.m_pFont->m_nPointSize, 400);
  EXPECT_EQ(m_menu.m_pFont->m_strFace, "Arial");
  EXPECT_EQ(m_menu.m_SoundPlay.m_arrFiles[8], m_base.string() + "\\sound\\opning.zsd");
  EXPECT_EQ(m_wnd.m_paintRequests, 0);  // drawn at the window's next paint
}

TEST_F(Menu, OpeningStartsOnceOnTheFirstTickPastOneAndAHalfSeconds) {
  // Also when the tick count wraps in between, and when the due time would
  // come out as exactly 0.
  for (const DWORD title : {DWORD{100500}, DWORD{0xFFFFFFFFu - 700}, DWORD{0u - 1500}, DWORD{0xFFFFFFFFu}}) {
    SCOPED_TRACE(title);
    CSceenMenu menu;
    // Start sleeps 500 ms, so this puts the end of its wait at title. DWORD sums wrap: with title
    // 0xFFFFFFFF - 700, title + 1500 is tick 799; with title 0 - 1500 it is 0.
    m_clock.clock.Set(title - 500);
    menu.Start(&m_wnd, m_base.string());
    delete menu.m_pFont;
    auto opening = [&] { return menu.m_SoundPlay.m_pBuffer[8] != nullptr; };
    // 1500 itself is still too early: the opening needs strictly more than 1500 ms.
    for (const DWORD at : {DWORD{100}, DWORD{1000}, DWORD{1500}}) {
      m_clock.clock.Set(title + at);
      menu.Tick();
      EXPECT_FALSE(opening()) << "started " << at << " ms after the title";
    }
    m_clock.clock.Set(title + 1501);
    menu.Tick();
    EXPECT_TRUE(opening());
    EXPECT_TRUE(Looping(menu, 8));
    // Never a second time: a stopped loop stays stopped.
    menu.m_SoundPlay.StopSound(8);
    m_clock.clock.Set(title + 5000);
    menu.Tick();
    EXPECT_FALSE(Looping(menu, 8));
  }
}

TEST_F(Menu, CursorMovesWithoutWrappingAndEveryReleaseSpeaks) {
  struct Step {
    UINT key;
    int cursor;
  };
  // The cursor stops at 0 and at 6, the last of seven items. Keys without a meaning here, such as
  // 'A', leave it in place.
  const Step steps[] = {{VK_UP, 0},   {VK_DOWN, 1}, {'A', 1},     {VK_ESCAPE, 1}, {VK_DOWN, 2}, {VK_DOWN, 3},
                        {VK_DOWN, 4}, {VK_DOWN, 5}, {VK_DOWN, 6}, {VK_DOWN, 6},   {VK_UP, 5}};
  int paints = 0;
  for (const Step& s : steps) {
    m_menu.OnKeyUp(s.key);
    EXPECT_EQ(m_menu.m_nCursor, s.cursor) << s.key;
    // Slot 0 holds the title voice, so item n speaks from slot n + 1.
    EXPECT_TRUE(Loaded(s.cursor + 1)) << "voice of item " << s.cursor;
    EXPECT_EQ(m_wnd.m_paintRequests, ++paints);
    EXPECT_EQ(m_menu.m_nResult, RESULT_NONE);
  }
}

TEST_F(Menu, SpaceAndEnterChooseTheHighlightedItem) {
  m_menu.OnKeyUp(VK_DOWN);
  m_menu.OnKeyUp(VK_SPACE);
  EXPECT_EQ(m_menu.m_nResult, MENU_GAME);
  // Cleared by hand so that the second choice shows by itself. The cursor is still on 1, and the
  // next Down takes it to 2.
  m_menu.m_nResult = RESULT_NONE;
  m_menu.OnKeyUp(VK_DOWN);
  m_menu.OnKeyUp(VK_RETURN);
  EXPECT_EQ(m_menu.m_nResult, MENU_NETRECORD);
}

}  // namespace

namespace {

// F1 and the volume keys say what they did instead of the item; every other
// key still reads the item.
TEST_F(Menu, HelpAndVolumeKeysSpeakForThemselves) {
  // One key press moves a group by 3 dB and level 10 is 0 dB. Effects at -9 are level 7; F4 takes
  // them to -12, level 6, which is clip 21 + 6 = 27.
  snd::SetGroupVolumeDb(snd::SOUND_GROUP_SPEECH, 0);
  snd::SetGroupVolumeDb(snd::SOUND_GROUP_EFFECTS, -9);
  struct Step {
    UINT key;
    int clip;  // id in the menu's player
    int speechDb, effectsDb;
  };
  // Ids: 9 help, 10 + level speech, 21 + level effects.
  const Step steps[] = {
      {snd::VK_F1, 9, 0, -9},       {snd::VK_F2, 10 + 9, -3, -9}, {snd::VK_F3, 10 + 10, 0, -9},
      {snd::VK_F4, 21 + 6, 0, -12}, {snd::VK_F5, 21 + 7, 0, -9},
  };
  int paints = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    m_menu.OnKeyUp(s.key);
    EXPECT_TRUE(Loaded(s.clip));
    EXPECT_EQ(snd::GroupVolumeDb(snd::SOUND_GROUP_SPEECH), s.speechDb);
    EXPECT_EQ(snd::GroupVolumeDb(snd::SOUND_GROUP_EFFECTS), s.effectsDb);
    EXPECT_EQ(m_wnd.m_paintRequests, ++paints);
  }
  EXPECT_FALSE(Loaded(1)) << "the item's voice was not spoken";
  EXPECT_EQ(m_menu.m_nCursor, 0);
  EXPECT_EQ(m_menu.m_nResult, RESULT_NONE);
  // The cursor is still on item 0, so the key speaks slot 1, which was empty until now.
  m_menu.OnKeyUp(snd::VK_F1 + 5);  // F6 is no settings key
  EXPECT_TRUE(Loaded(1));
  // The group volumes live outside the fixture, so they are put back for the tests that follow.
  snd::SetGroupVolumeDb(snd::SOUND_GROUP_SPEECH, 0);
  snd::SetGroupVolumeDb(snd::SOUND_GROUP_EFFECTS, 0);
}

}  // namespace
