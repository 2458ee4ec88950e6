#include "menu/SceenMenu.h"

#include "platform/Clock.h"
#include "sound/SettingsKeys.h"
#include "sound/SoundSettings.h"

namespace {

const char* const kItems[] = {"Tutorial", "Game", "NetRecord", "NewChallenger", "NetCountry", "Update", "End"};
static_assert(sizeof(kItems) / sizeof(kItems[0]) == MENU_ITEM_COUNT, "one result code per menu item");

// Sound ids 0..8; the voice of item i is id i + 1.
const char* const kSounds[] = {
    "\\sound\\menu\\Title.zsd",     "\\sound\\menu\\tutorial.zsd",   "\\sound\\menu\\game.zsd",
    "\\sound\\menu\\NetRecord.zsd", "\\sound\\menu\\Challenger.zsd", "\\sound\\menu\\Country.zsd",
    "\\sound\\menu\\update.zsd",    "\\sound\\menu\\end.zsd",        "\\sound\\opning.zsd",
};

constexpr int kTitleVoice = 0;
constexpr int kOpeningSound = 8;
// The settings keys' clips follow the menu's own sounds: the key help, then
// the volume levels of speech and of effects with music.
constexpr int kHelpVoice = 9;
constexpr int kSpeechLevelVoice = 10;
constexpr int kEffectsLevelVoice = kSpeechLevelVoice + snd::kVolumeLevels;

// Where the shell's line goes: on the row of the last item, past its end.
constexpr int kNoticeLeft = 200;
constexpr int kNoticeTop = 10 + 80 * (MENU_ITEM_COUNT - 1) + 20;

}  // namespace

CSceenMenu::CSceenMenu() = default;
CSceenMenu::~CSceenMenu() = default;

void CSceenMenu::Start(CWnd* pWnd, const std::string& strBaseDir) {
  for (const char* item : kItems) m_items.emplace_back(item);
  m_pFont = new CFont;
  m_pFont->CreatePointFont(400, "Arial");
  m_nCursor = 0;
  m_pWnd = pWnd;
  m_SoundPlay.CreateDevice(pWnd ? pWnd->GetSafeHwnd() : nullptr);
  m_strBaseDir = strBaseDir;
  for (unsigned id = 0; id < std::size(kSounds); ++id) m_SoundPlay.AddSoundFile(m_strBaseDir + kSounds[id], id);
  m_SoundPlay.AddSoundFile(m_strBaseDir + "\\sound\\keys\\help_menu.zsd", kHelpVoice);
  for (int level = 0; level < snd::kVolumeLevels; ++level) {
    m_SoundPlay.AddSoundFile(m_strBaseDir + snd::VolumeClipName(snd::SOUND_GROUP_SPEECH, level) + ".zsd",
                             static_cast<unsigned>(kSpeechLevelVoice + level));
    m_SoundPlay.AddSoundFile(m_strBaseDir + snd::VolumeClipName(snd::SOUND_GROUP_EFFECTS, level) + ".zsd",
                             static_cast<unsigned>(kEffectsLevelVoice + level));
  }
  // Give the window a moment to appear before greeting the player.
  Sleep(500);
  m_SoundPlay.PlaySound(kTitleVoice, 0);
  m_dwTitleTime = GetTickCount();
}

void CSceenMenu::Tick() {
  if (!m_bOpeningStarted && GetTickCount() - m_dwTitleTime > kOpeningDelay) {
    m_bOpeningStarted = true;
    m_SoundPlay.PlaySound(kOpeningSound, DSBPLAY_LOOPING);
  }
}

bool CSceenMenu::OnSettingsKey(UINT nChar) {
  if (nChar == snd::VK_F1) {
    m_SoundPlay.PlaySound(kHelpVoice, 0);
    return true;
  }
  const auto vol = snd::VolumeKeyOf(nChar);
  if (!vol) return false;
  snd::StepGroupVolume(vol->group, vol->direction);
  const int first = vol->group == snd::SOUND_GROUP_SPEECH ? kSpeechLevelVoice : kEffectsLevelVoice;
  m_SoundPlay.PlaySound(first + snd::GroupVolumeLevel(vol->group), 0);
  return true;
}

void CSceenMenu::OnKeyUp(UINT nChar) {
  // The help and volume keys say what they did instead of the item: the
  // item's voice on top would drown it.
  if (OnSettingsKey(nChar)) {
    if (m_pWnd) m_pWnd->PostPaint();
    return;
  }
  if (nChar == VK_UP) --m_nCursor;
  if (nChar == VK_DOWN) ++m_nCursor;
  const int count = static_cast<int>(m_items.size());
  if (m_nCursor < 0) m_nCursor = 0;
  if (m_nCursor >= count) m_nCursor = count - 1;
  if (nChar == VK_SPACE || nChar == VK_RETURN) m_nResult = static_cast<SceenResult>(m_nCursor);
  // Every release reads the highlighted item, so a player always knows where
  // the cursor is.
  m_SoundPlay.PlaySound(m_nCursor + 1, 0);
  if (m_pWnd) m_pWnd->PostPaint();
}

void CSceenMenu::Draw() {
  if (!m_pWnd) return;
  const RECT rc = m_pWnd->GetClientRect();
  CDC* dc = m_pWnd->GetDC();
  if (!dc) return;
  CBrush black(RGB(0, 0, 0));
  dc->Rectangle(rc, black);
  dc->SelectFont(m_pFont);
  dc->SetBkColor(RGB(0, 0, 0));
  for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
    dc->SetTextColor(i == m_nCursor ? RGB(255, 255, 0) : RGB(255, 255, 255));
    dc->TextOut(10, 10 + 80 * i, m_items[static_cast<size_t>(i)]);
  }
  if (!m_strNotice.empty()) {
    // Right of "End", the shortest item, so that no item is ever covered.
    CFont small;
    small.CreatePointFont(160, "Arial");
    dc->SelectFont(&small);
    dc->SetTextColor(RGB(255, 255, 255));
    dc->TextOut(kNoticeLeft, kNoticeTop, m_strNotice);
  }
  m_pWnd->ReleaseDC(dc);
}
