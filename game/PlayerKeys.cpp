// The player's own keys, beyond the four that play the game: hear the
// score, the fighters and barriers left and the stage at any time, hear the
// last announcement again, hear the keys of the scene, and set the volume of
// the voices and of the effects with the music.
//   S score   F fighters left   B barriers left   L stage   R repeat
//   F1 key help, the game paused meanwhile (HelpPause.cpp)
//   F2/F3 voices down/up   F4/F5 effects and music down/up
// They act on release, like Space and Z, in every phase.
#include <algorithm>
#include <string>

#include "game/SceenGame.h"
#include "platform/Clock.h"
#include "sound/SettingsKeys.h"
#include "sound/SoundSettings.h"

namespace {

constexpr UINT VK_B = 0x42;
constexpr UINT VK_F = 0x46;
constexpr UINT VK_L = 0x4C;
constexpr UINT VK_R = 0x52;
constexpr UINT VK_S = 0x53;

int ClipCount(int n) { return std::clamp(n, 0, kCountClips - 1); }

}  // namespace

int CSceenGame::AddKeySound(const std::string& strName) {
  m_KeyVoice.AddSoundFile(m_strBaseDir + strName + ".zsd", static_cast<unsigned>(m_nKeySoundCount));
  return m_nKeySoundCount++;
}

void CSceenGame::RegisterKeySounds() {
  m_KeyVoice.m_nDevice = SOUND_DEVICE_PAN;
  m_KeyVoice.CreateDevice(m_pWnd ? m_pWnd->GetSafeHwnd() : nullptr);
  m_nHelpVoice = AddKeySound("\\sound\\keys\\help_game");
  m_nZeroVoice = AddKeySound("\\sound\\keys\\zero");
  m_nNothingVoice = AddKeySound("\\sound\\keys\\nothing");
  for (int n = 0; n < kCountClips; ++n) {
    m_nFightersVoice[static_cast<size_t>(n)] = AddKeySound("\\sound\\keys\\fighters" + std::to_string(n));
    m_nBariaLeftVoice[static_cast<size_t>(n)] = AddKeySound("\\sound\\keys\\barriers" + std::to_string(n));
  }
  for (int level = 0; level < snd::kVolumeLevels; ++level) {
    const auto i = static_cast<size_t>(level);
    m_nSpeechLevelVoice[i] = AddKeySound(snd::VolumeClipName(snd::SOUND_GROUP_SPEECH, level));
    m_nEffectsLevelVoice[i] = AddKeySound(snd::VolumeClipName(snd::SOUND_GROUP_EFFECTS, level));
  }
  m_nLastFighterVoice = AddKeySound("\\sound\\keys\\last_fighter");
  m_nEndRegisterVoice = AddKeySound("\\sound\\keys\\end_register");
  m_nEndMenuVoice = AddKeySound("\\sound\\keys\\end_menu");
}

void CSceenGame::Say(CSoundPlay& play, int nId) {
  const DWORD now = GetTickCount();
  if (m_arrLastSaid.empty() || now - m_dwLastSaid > kSayJoinMs) m_arrLastSaid.clear();
  m_arrLastSaid.push_back({&play, nId});
  m_dwLastSaid = now;
  // Whatever the game says now comes before the rest of a readout.
  m_arrSayWaiting.clear();
  play.PlaySound(nId, 0);
}

void CSceenGame::SayInTurn(const std::vector<SaidClip>& clips, bool bRecord) {
  if (clips.empty()) return;
  if (bRecord) {
    m_arrLastSaid.clear();
    Say(*clips.front().play, clips.front().id);
  } else {
    m_arrSayWaiting.clear();
    clips.front().play->PlaySound(clips.front().id, 0);
  }
  m_arrSayWaiting.assign(clips.begin() + 1, clips.end());
  m_dwNextSay = GetTickCount() + clips.front().play->GetLength(clips.front().id) + kSayGapMs;
  if (bRecord) m_arrLastSaid = clips;
}

void CSceenGame::SayWaiting(DWORD now) {
  if (m_arrSayWaiting.empty() || static_cast<int>(now - m_dwNextSay) < 0) return;
  const SaidClip next = m_arrSayWaiting.front();
  m_arrSayWaiting.pop_front();
  next.play->PlaySound(next.id, 0);
  m_dwNextSay = now + next.play->GetLength(next.id) + kSayGapMs;
}

bool CSceenGame::OnPlayerKey(UINT nChar) {
  const auto at = [](const auto& arr, int i) { return arr[static_cast<size_t>(i)]; };
  if (const auto vol = snd::VolumeKeyOf(nChar)) {
    snd::StepGroupVolume(vol->group, vol->direction);
    const int level = snd::GroupVolumeLevel(vol->group);
    SayInTurn({{&m_KeyVoice, vol->group == snd::SOUND_GROUP_SPEECH ? at(m_nSpeechLevelVoice, level)
                                                                   : at(m_nEffectsLevelVoice, level)}},
              true);
    return true;
  }
  switch (nChar) {
    case VK_S: {
      // The number clips say the score itself; past their end only the word.
      std::vector<SaidClip> clips = {{&m_SoundPlay, m_nScoreVoice}};
      if (m_nScore <= 0) {
        clips.push_back({&m_KeyVoice, m_nZeroVoice});
      } else if (m_nScore / 10 <= kNumberClips) {
        clips.push_back({&m_SoundPlay, at(m_nNumberVoice, m_nScore / 10 - 1)});
      }
      SayInTurn(clips, true);
      return true;
    }
    case VK_F:
      SayInTurn({{&m_KeyVoice, at(m_nFightersVoice, ClipCount(m_nLives))}}, true);
      return true;
    case VK_B:
      SayInTurn({{&m_KeyVoice, at(m_nBariaLeftVoice, ClipCount(m_nBaria))}}, true);
      return true;
    case VK_L:
      if (m_nMode == kGameModeTutorial) {
        SayInTurn({{&m_SoundPlay, m_nTutorialVoice}}, true);
      } else {
        SayInTurn({{&m_SoundPlay, at(m_nStageVoice, std::clamp(m_nStage, 1, kLastStage) - 1)}}, true);
      }
      return true;
    case VK_R:
      if (m_arrLastSaid.empty()) {
        SayInTurn({{&m_KeyVoice, m_nNothingVoice}}, false);
      } else {
        SayInTurn(m_arrLastSaid, false);
      }
      return true;
    case snd::VK_F1:
      SayInTurn({{&m_KeyVoice, m_nHelpVoice}}, true);
      PauseForHelp();
      return true;
    default:
      return false;
  }
}
