#include <string>

#include "game/SceenGame.h"
#include "platform/Clock.h"

void CSceenGame::Tick() {
  const DWORD now = GetTickCount();
  SayWaiting(now);
  if (m_bHelpPause) {
    if (HelpPlaying()) return;
    ResumeFromHelp();
  }
  if (m_Announce.Running()) {
    m_Announce.Walk(now);
    if (m_Announce.Running()) return;
    // Said to the end: the keys that waited act now, and the tick goes on
    // as the first one after the announcement.
    ReplayHeldKeys();
  }
  if ((m_nPhase == PHASE_FINAL || m_nPhase == PHASE_GAMEOVER) && now > m_dwGameOverTime + 2000) m_bMayLeave = 1;
  if (m_nPhase == PHASE_TUTORIAL) TutorialStep();

  switch (m_nPhase) {
    case PHASE_ANNOUNCE:
      if (now > m_dwStageStart) BeginStage();
      return;
    case PHASE_LOST:
      if (now > m_dwPhaseTimeout) NextStage(KIND_RETRY);
      FighterExplosionStep();
      PostPaint();
      return;
    case PHASE_GAMEOVER:
      if (m_dwPhaseTimeout != 0 && now > m_dwPhaseTimeout) {
        m_dwPhaseTimeout = 0;
        GameOverReadout();
      }
      FighterExplosionStep();
      PostPaint();
      return;
    default:
      UpdateWorld(now);
      PostPaint();
      return;
  }
}

void CSceenGame::FighterExplosionStep() {
  if (m_Fighter.m_nState != kObjExploding) return;
  ++m_Fighter.m_nFrame;
  if (m_Fighter.m_nFrame > kExplosionFrames) m_Fighter.m_nState = kObjFinished;
}

void CSceenGame::FighterStruck() {
  StopAllSounds();
  m_Fighter.m_SoundPlay.PlaySound(m_Fighter.m_nExplosionSound, 0);
  m_Fighter.m_nState = kObjExploding;
}

void CSceenGame::UpdateWorld(DWORD now) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  const bool intact = m_Fighter.m_nState == kObjAlive;

  // UFOs, newest first, so a removal never shifts one still to be visited.
  for (int i = static_cast<int>(m_arrUfo.size()) - 1; i >= 0; --i) {
    CUfo& u = *m_arrUfo[static_cast<size_t>(i)];
    u.Move();
    if (u.m_nState == kObjFinished) {
      m_arrUfo.erase(m_arrUfo.begin() + i);
      // A removal brings the next UFO at once, unless the timer brought one
      // within the last two seconds.
      if (now - m_dwNextSpawn > 2000) LaunchStep(now);
      continue;
    }
    if (u.m_nState == kObjExploding) continue;

    u.UpdateSound(FighterCenter());
    const int l = u.m_x, t = u.m_y, r = u.m_x + u.m_cx, b = u.m_y + u.m_cy;
    if (m_nPhase != PHASE_TUTORIAL) {
      if (LazerHits(l, t, r, b)) {
        u.Explode();
        m_nScore += 10;
        SetLines("SCORE " + std::to_string(m_nScore), "", "");
        PlayNumber(m_nScore / 10);
      }
      const int uc = u.m_x + u.m_cx / 2;
      const int fc = FighterCenter();
      if (uc - fc < 20 && fc - uc < 20) {
        const DWORD shot = GetTickCount();
        if (u.m_dwLastShot == 0 || shot > u.m_dwLastShot + 2000) {
          // The roll is spent whether or not a missile comes.
          u.m_dwLastShot = shot;
          if (RandScaled(100) < 5 * m_nStage) FireMissile(u.m_x, u.m_y);
        }
      }
    }
    if (m_Fighter.HitTest(l, t, r, b)) {
      FighterStruck();
      u.Explode();
      if (m_Fighter.m_nFrame == 0) FighterLost();
    }
  }

  if (m_dwNextSpawn != 0 && now > m_dwNextSpawn) LaunchStep(now);

  for (int i = static_cast<int>(m_arrMisile.size()) - 1; i >= 0; --i) {
    CMisile& m = *m_arrMisile[static_cast<size_t>(i)];
    m.Step();
    if (m.m_nState == kObjFinished) {
      m_arrMisile.erase(m_arrMisile.begin() + i);
      continue;
    }
    const int l = m.m_x, t = m.m_y, r = m.m_x + m.m_cx, b = m.m_y + m.m_cy;
    // An exploding missile can be struck again: its bang starts over.
    if (m_Lazer.IsActive() && m_Lazer.HitTest(l, t, r, b)) m.SetState(kObjExploding);
    if (m_Baria.m_nState == 1 && m_Baria.HitTest(l, t, r, b)) m.SetState(kObjExploding);
    m.UpdateSound(FighterCenter());
    if (m_Fighter.HitTest(l, t, r, b)) {
      FighterStruck();
      m.SetState(kObjFinished);  // it vanishes without a bang of its own
      if (m_Fighter.m_nFrame == 0) FighterLost();
    }
  }

  // A collision silences the world, but the rest of its tick can still
  // launch a UFO, fire a missile or blow something up. When the collision
  // froze play, none of that may be heard through the pause or under the
  // game-over readout: only the fighter's explosion goes on.
  if (intact && m_Fighter.m_nState != kObjAlive && (m_nPhase == PHASE_LOST || m_nPhase == PHASE_GAMEOVER))
    StopAllSounds(false);

  FighterExplosionStep();

  if (m_nPhase == PHASE_PLAY && m_bAllSpawned && m_arrUfo.empty()) NextStage(KIND_CLEARED);
}

void CSceenGame::LaunchStep(DWORD now) {
  m_dwNextSpawn = now + m_dwSpawnInterval;
  if (m_nPhase == PHASE_TUTORIAL || m_bAllSpawned) return;
  if (m_nUfoSpawned >= m_nUfoPerStage) {
    m_dwNextSpawn = 0;
    m_bAllSpawned = 1;
    return;
  }
  LaunchUfo();
}

void CSceenGame::SpawnUfo(bool bForce) {
  if (!bForce && m_nPhase == PHASE_TUTORIAL) return;
  if (m_bAllSpawned) return;
  if (m_nUfoSpawned >= m_nUfoPerStage) {
    m_dwNextSpawn = 0;
    m_bAllSpawned = 1;
    return;
  }
  LaunchUfo();
}

void CSceenGame::LaunchUfo() {
  auto u = std::make_unique<CUfo>();
  u->m_nSpeed = m_nStage;
  u->m_y = 80;
  u->m_x = 1;
  u->m_nDirection = 0;
  const CImage& img = m_imgUfo[static_cast<size_t>(u->m_nType)];
  u->m_cx = img.GetWidth();
  u->m_cy = img.GetHeight();
  u->Init(m_pWnd, m_strBaseDir);
  if (m_nStage > 1 && RandScaled(10) > 5) {
    u->m_nDirection = 1;
    u->m_x = u->m_nClientWidth - u->m_cx;
  }
  u->StartSound();
  u->UpdateSound(FighterCenter());
  m_arrUfo.push_back(std::move(u));
  ++m_nUfoSpawned;
}

void CSceenGame::FireMissile(int x, int y) {
  auto m = std::make_unique<CMisile>();
  m->m_y = y;
  m->m_x = x;
  m->m_nSpeed = 1;
  m->m_cx = m_imgMisile.GetWidth();
  m->m_cy = m_imgMisile.GetHeight();
  m->Init(m_pWnd, m_strBaseDir);
  m->StartSound();
  m->UpdateSound(FighterCenter());
  m->m_x = x - m->m_cx / 2;
  m->m_y = y;
  m_arrMisile.push_back(std::move(m));
}

bool CSceenGame::LazerHits(int l, int t, int r, int b) { return m_Lazer.IsActive() && m_Lazer.HitTest(l, t, r, b); }

void CSceenGame::UseBaria() {
  if (m_nBaria <= 0) {
    m_Baria.m_SoundPlay.PlaySound(m_Baria.m_nBariaNoneSound, 0);
    return;
  }
  if (m_Baria.m_nState != 0) {
    if (GetTickCount() - m_Baria.m_dwOnTime < m_Baria.m_dwDuration) return;  // still up: nothing spent
    m_Baria.Lower();
  }
  m_Baria.Raise();
  --m_nBaria;
}
