#include "game/GameObjects.h"

#include "game/SoundPlacement.h"
#include "platform/Clock.h"

namespace {

// One more frame of an explosion; past the last one the object is finished.
void CountExplosion(CSoundObject& obj) {
  ++obj.m_nFrame;
  if (obj.m_nFrame > kExplosionFrames) obj.m_nState = kObjFinished;
}

}  // namespace

void ResetObject(CSoundObject& obj) {
  obj.m_nFrame = 0;
  obj.m_nType = 0;
  obj.m_nSpeed = 0;
  obj.m_x = 0;
  obj.m_y = 0;
  obj.m_nDirection = 0;
  obj.m_nState = 0;
  obj.m_cx = 0;
  obj.m_cy = 0;
}

// ---- UFO -------------------------------------------------------------------

int CUfo::StepFor(int s) {
  int step = 2 * s + 8;
  if (s > 4) step += s / 2;
  if (s > 6) step += s;
  if (s > 8) step += s;
  return step;
}

void CUfo::Move() {
  if (m_nState == kObjExploding) {
    CountExplosion(*this);
    return;
  }
  const int step = StepFor(m_nSpeed);
  if (m_nDirection == 0) {
    m_x += step;
    if (m_x + m_cx >= m_nClientWidth) {
      m_nDirection = 1;
      m_y += 2 * m_cy;
    }
  } else {
    m_x -= step;
    if (m_x < 0) {
      m_nDirection = 0;
      m_y += 2 * m_cy;
    }
  }
  m_nFrame = 0;
}

void CUfo::Explode() {
  m_nState = kObjExploding;
  m_SoundPlay.StopSound(m_nLoopSound);
  m_SoundPlay.PlaySound(m_nExplosionSound, 0);
}

void CUfo::StartSound() {
  m_nLoopSound = AddSound("\\sound\\ufo1");
  m_nExplosionSound = AddSound("\\sound\\exprosion");
  m_SoundPlay.PlaySound(m_nLoopSound, DSBPLAY_LOOPING);
}

void CUfo::UpdateSound(int nTargetX) {
  if (m_nState != kObjAlive) return;
  const int d = nTargetX - (m_x + m_cx / 2);
  m_SoundPlay.SetPan(m_nLoopSound, placement::Pan(d, m_nClientWidth));
  const placement::Frequency f = placement::UfoFrequency(m_y, m_nClientHeight);
  if (f.has) m_SoundPlay.SetFrequency(m_nLoopSound, f.value);
  m_SoundPlay.SetVolume(m_nLoopSound, placement::UfoVolume(d, m_nClientWidth));
}

// ---- Missile ---------------------------------------------------------------

void CMisile::Step() {
  if (m_nState == kObjExploding) {
    CountExplosion(*this);
    return;
  }
  if (m_nState == kObjFinished) return;
  // 10 pixels every tick. The time of the next step is kept for reference
  // only: pacing the fall by it would make a missile stall whenever a tick
  // happens to land on that exact millisecond.
  m_y += 10;
  m_dwNextStep = GetTickCount() + 500;
  const placement::Frequency f = placement::MisileFrequency(m_y, m_nClientHeight);
  if (f.has) m_SoundPlay.SetFrequency(m_nFlightSound, f.value);
  if (m_y > m_nClientHeight - 100) {
    m_SoundPlay.StopSound(m_nFlightSound);
    m_SoundPlay.StopSound(m_nPinchSound);
    SetState(kObjFinished);
  }
}

void CMisile::SetState(int nState) {
  m_nState = nState;
  if (nState == kObjFinished) m_SoundPlay.StopSound(m_nExplosionSound);
  if (m_nState == kObjExploding) {
    m_SoundPlay.StopSound(m_nFlightSound);
    m_SoundPlay.StopSound(m_nPinchSound);
    m_SoundPlay.PlaySound(m_nExplosionSound, 0);
  }
}

void CMisile::StartSound() {
  m_nExplosionSound = AddSound("\\sound\\exprosion");
  m_nFlightSound = AddSound("\\sound\\misile");
  m_SoundPlay.PlaySound(m_nFlightSound, DSBPLAY_LOOPING);
  m_nPinchSound = AddSound("\\sound\\pinch");
  m_SoundPlay.PlaySound(m_nPinchSound, DSBPLAY_LOOPING);
  m_SoundPlay.SetVolume(m_nPinchSound, 0);
}

void CMisile::UpdateSound(int nTargetX) {
  if (m_nState != kObjAlive) return;
  const int d = nTargetX - (m_x + m_cx / 2);
  const LONG pan = placement::Pan(d, m_nClientWidth);
  m_SoundPlay.SetPan(m_nFlightSound, pan);
  m_SoundPlay.SetPan(m_nPinchSound, pan);
  const placement::MisileVolumes v = placement::MisileVolume(d, m_y, m_nClientHeight);
  m_SoundPlay.SetVolume(m_nPinchSound, v.pinch);
  m_SoundPlay.SetVolume(m_nFlightSound, v.flight);
}

// ---- Fighter ---------------------------------------------------------------

void CFighter::MoveRight() {
  // The edge is tested before the move, so a step may carry the fighter a
  // little past the wall; the next press toward it brings it back and bumps.
  if (m_x + m_cx <= m_nClientWidth) {
    m_x += 10 * m_nSpeed;
  } else {
    m_x = m_nClientWidth - m_cx - 1;
    Bump(10000);
  }
}

void CFighter::MoveLeft() {
  if (m_x > 0) {
    m_x -= 10 * m_nSpeed;
  } else {
    m_x = 1;
    Bump(-10000);
  }
}

void CFighter::Bump(LONG lPan) {
  // The wall sound is loaded by its first play, and a pan set before that
  // has nothing to act on; set it again then so even the first bump is heard
  // from its side.
  const bool loaded = m_SoundPlay.m_pBuffer[m_nWallSound] != nullptr;
  m_SoundPlay.SetPan(m_nWallSound, lPan);
  m_SoundPlay.PlaySound(m_nWallSound, 0);
  if (!loaded) m_SoundPlay.SetPan(m_nWallSound, lPan);
}

// ---- Laser -----------------------------------------------------------------

bool CLazer::Fire(int nCenterX, int nBottom) {
  if (m_nState != 0) return false;
  const DWORD t = GetTickCount();
  if (t < m_dwFireTime + 2000) {
    m_SoundPlay.PlaySound(m_nLazerNoneSound, 0);  // still recharging
    return false;
  }
  m_cx = m_bWide > 0 ? 200 : 50;
  m_dwFireTime = t;
  m_x = nCenterX - m_cx / 2;
  m_y = 50;
  m_cy = nBottom - 50;
  m_nState = 1;
  m_SoundPlay.PlaySound(m_bWide > 0 ? m_nLazer2Sound : m_nLazer1Sound, DSBPLAY_LOOPING);
  return true;
}

bool CLazer::IsActive() {
  if (m_nState == 0) return false;
  if (GetTickCount() - m_dwFireTime < m_dwDuration) return true;
  End();
  return false;
}

void CLazer::End() {
  m_SoundPlay.StopSound(m_nLazer2Sound);
  m_SoundPlay.StopSound(m_nLazer1Sound);
  m_nState = 0;
}

// ---- Barrier ---------------------------------------------------------------

bool CBaria::Raise() {
  if (m_nState != 0) return false;
  m_dwOnTime = GetTickCount();
  m_y = m_nClientHeight * 3 / 4;
  m_x = 0;
  m_cx = 2 * m_nClientWidth;
  m_cy = 10;
  m_nState = 1;
  m_SoundPlay.PlaySound(m_nBariaSound, DSBPLAY_LOOPING);
  return true;
}

void CBaria::Lower() {
  m_SoundPlay.StopSound(m_nBariaSound);
  m_nState = 0;
}
