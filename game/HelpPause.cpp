// F1 says the game's keys, some 27 seconds of them. The game waits for the
// player meanwhile: nothing moves or sounds, no timer runs, and an
// announcement under way takes up again where it stopped. Any key released
// stops the help (and does nothing more); the help's own end does the same.
#include "game/SceenGame.h"
#include "platform/Clock.h"
#include "sound/SoundBuffer.h"

namespace {

// Every sound of the player that is playing now, stopped where it is.
void HoldSounds(CSoundPlay& play, std::vector<CSceenGame::PausedSound>& held) {
  for (SoundBuffer* b : play.m_pBuffer) {
    if (!b) continue;
    const DWORD status = b->GetStatus();
    if (!(status & DSBSTATUS_PLAYING)) continue;
    held.push_back({b, (status & DSBSTATUS_LOOPING) ? static_cast<DWORD>(DSBPLAY_LOOPING) : 0});
    b->Stop();
  }
}

void Later(DWORD& dw, DWORD ms) {
  if (dw != 0) dw += ms;  // 0 means "not set" for all of them
}

}  // namespace

bool CSceenGame::HelpPlaying() const {
  if (m_nHelpVoice < 0 || m_nHelpVoice >= kSoundSlots) return false;
  const SoundBuffer* b = m_KeyVoice.m_pBuffer[static_cast<size_t>(m_nHelpVoice)];
  return b && (b->GetStatus() & DSBSTATUS_PLAYING);
}

void CSceenGame::PauseForHelp() {
  if (m_bHelpPause) return;
  m_bHelpPause = 1;
  m_dwHelpPauseAt = GetTickCount();
  m_arrPausedSounds.clear();
  HoldSounds(m_SoundPlay, m_arrPausedSounds);
  HoldSounds(m_Fighter.m_SoundPlay, m_arrPausedSounds);
  HoldSounds(m_Lazer.m_SoundPlay, m_arrPausedSounds);
  HoldSounds(m_Baria.m_SoundPlay, m_arrPausedSounds);
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  for (auto& u : m_arrUfo) HoldSounds(u->m_SoundPlay, m_arrPausedSounds);
  for (auto& m : m_arrMisile) HoldSounds(m->m_SoundPlay, m_arrPausedSounds);
}

void CSceenGame::ResumeFromHelp() {
  if (!m_bHelpPause) return;
  m_bHelpPause = 0;
  m_KeyVoice.StopSound(m_nHelpVoice);
  // Every time still to come moves on by the pause.
  const DWORD paused = GetTickCount() - m_dwHelpPauseAt;
  m_Announce.Delay(paused);
  Later(m_dwStageStart, paused);
  Later(m_dwPhaseTimeout, paused);
  Later(m_dwNextSpawn, paused);
  Later(m_dwTutorialNext, paused);
  Later(m_dwGameOverTime, paused);
  Later(m_Lazer.m_dwFireTime, paused);
  Later(m_Baria.m_dwOnTime, paused);
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (auto& u : m_arrUfo) Later(u->m_dwLastShot, paused);
  }
  for (const PausedSound& s : m_arrPausedSounds) s.buffer->Play(s.flags);
  m_arrPausedSounds.clear();
  PostPaint();
}
