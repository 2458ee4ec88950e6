/*
 * Turns key events into fighter moves, shots, barriers and the scene's result. While an
 * announcement runs, keys are queued with the handler they came through, and Tick has them
 * replayed through the same handlers once it has ended. The help pause is tested before the queue,
 * so keys pressed during it are dropped.
 */
#include "game/SceenGame.h"

namespace {

bool IsArrow(UINT nChar) { return nChar == VK_LEFT || nChar == VK_RIGHT; }

constexpr UINT VK_Z = 0x5A;

}  // namespace

bool CSceenGame::HoldKey(KeyEntry entry, UINT nChar) {
  if (!m_Announce.Running()) return false;
  m_arrHeldKeys.push_back({entry, nChar});
  return true;
}

void CSceenGame::ReplayHeldKeys() {
  std::deque<HeldKey> keys;
  // The queue is emptied before the replay because a handler may put its key back through HoldKey;
  // pushing into the deque being walked would invalidate the loop.
  keys.swap(m_arrHeldKeys);
  for (const HeldKey& k : keys) {
    switch (k.entry) {
      case KeyEntry::PreTranslate:
        OnPreTranslateKey(k.key);
        break;
      case KeyEntry::Down:
        OnKeyDown(k.key);
        break;
      case KeyEntry::Up:
        OnKeyUp(k.key);
        break;
    }
  }
}

// Every key-down and key-up but Escape comes here first; the arrows move the
// fighter on both, so one press moves it twice while a stage is played.
void CSceenGame::OnPreTranslateKey(UINT nChar) {
  if (m_bHelpPause) return;  // the release stops the help
  if (HoldKey(KeyEntry::PreTranslate, nChar)) return;
  if (m_nPhase != PHASE_PLAY || !IsArrow(nChar)) return;
  if (nChar == VK_LEFT) m_Fighter.MoveLeft();
  else m_Fighter.MoveRight();
}

void CSceenGame::OnKeyDown(UINT nChar) {
  if (m_bHelpPause) return;
  if (HoldKey(KeyEntry::Down, nChar)) return;
  if (m_nPhase != PHASE_PLAY && m_nPhase != PHASE_TUTORIAL) return;
  if (!IsArrow(nChar)) return;
  if (nChar == VK_LEFT) m_Fighter.MoveLeft();
  else m_Fighter.MoveRight();
}

// Space and Z act on release.
void CSceenGame::OnKeyUp(UINT nChar) {
  PostPaint();
  if (m_bHelpPause) {
    ResumeFromHelp();
    return;
  }
  // Asked before HoldKey, so the player's own keys answer even during an announcement.
  if (OnPlayerKey(nChar)) return;
  if (HoldKey(KeyEntry::Up, nChar)) return;
  const bool playing = m_nPhase == PHASE_PLAY || m_nPhase == PHASE_TUTORIAL;
  if (playing && nChar == VK_SPACE) {
    // IsActive first ends a shot whose time is up; otherwise Fire would refuse because the state
    // is still set.
    if (!m_Lazer.IsActive()) m_Lazer.Fire(FighterCenter(), m_Fighter.m_nClientHeight - m_Fighter.m_cy - 20);
  } else if (playing && nChar == VK_Z) {
    UseBaria();
  } else if (nChar == VK_ESCAPE) {
    m_nResult = GAME_END_MENU;
  }
  // Tick sets m_bMayLeave once two seconds have passed, so a Space meant for firing does not leave
  // at once.
  if (m_nPhase == PHASE_GAMEOVER && nChar == VK_SPACE && m_bMayLeave)
    m_nResult = m_nScore != 0 ? GAME_END_REGISTER : GAME_END_NOSCORE;
  if (m_nPhase == PHASE_FINAL && nChar == VK_SPACE && m_bMayLeave) m_nResult = GAME_END_REGISTER;
}
