// The things that fly and sound in a game: UFOs, missiles, the fighter, the
// laser and the barrier. Each has its own player on the pan device, so each
// can be placed by its own position.
#pragma once

#include "platform/WinTypes.h"
#include "sound/SoundObject.h"

// Object states shared by all of them.
constexpr int kObjAlive = 0;      // UFO, missile, fighter: in play; laser, barrier: idle
constexpr int kObjExploding = 1;  // UFO, missile, fighter: exploding; laser, barrier: active
constexpr int kObjFinished = 2;   // gone: removed from its list, or not drawn
constexpr int kExplosionFrames = 20;

class CUfo : public CSoundObject {
 public:
  // Sweeps sideways by its stage's step and drops two heights at each side;
  // while exploding, counts frames instead.
  void Move();
  void Explode();
  void StartSound();
  void UpdateSound(int nTargetX);
  // Pixels per tick for a UFO launched at stage s.
  static int StepFor(int s);

  int m_nLoopSound = 0;
  int m_nExplosionSound = 0;
  DWORD m_dwLastShot = 0;  // tick count of its last firing roll, 0 = none yet
};

class CMisile : public CSoundObject {
 public:
  void Step();
  void SetState(int nState);
  void StartSound();
  void UpdateSound(int nTargetX);

  int m_nFlightSound = 0;
  int m_nExplosionSound = 0;
  int m_nPinchSound = 0;
  DWORD m_dwNextStep = 0;
};

class CFighter : public CSoundObject {
 public:
  // One arrow press: 10 pixels per step factor, or a bump against the wall,
  // heard from that side.
  void MoveLeft();
  void MoveRight();
  void Bump(LONG lPan);

  int m_nExplosionSound = 0;
  int m_nWallSound = 0;
};

class CLazer : public CSoundObject {
 public:
  bool Fire(int nCenterX, int nBottom);
  bool IsActive();
  // Ends a shot: both beam sounds stop, the laser is idle again.
  void End();

  DWORD m_dwDuration = 0;
  int m_nLazer1Sound = 0;
  int m_nLazer2Sound = 0;
  int m_nLazerNoneSound = 0;
  int m_bWide = 0;
  DWORD m_dwFireTime = 0;
};

class CBaria : public CSoundObject {
 public:
  bool Raise();
  void Lower();

  DWORD m_dwDuration = 0;
  int m_nBariaSound = 0;
  int m_nBariaNoneSound = 0;
  DWORD m_dwOnTime = 0;
};

// Puts the plain rectangle, state and counter members of an object back to 0;
// the window, folder, player and sound registrations stay.
void ResetObject(CSoundObject& obj);
