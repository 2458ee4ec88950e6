#include <algorithm>
#include <string>

#include "game/SceenGame.h"
#include "platform/Clock.h"

// The announcements are schedules walked by the tick (Announcement.h): the
// same clips, titles and bonuses at the same offsets as a thread sleeping
// through each pause would give, while the window stays awake. Until the
// last step has run the tick holds the world still, as a sleeping thread
// would, and the game's own keys wait for the end.
void CSceenGame::NextStage(int nKind) {
  Stop();
  const DWORD t0 = GetTickCount();
  Announcement& a = m_Announce;
  a.Clear();

  if (nKind == KIND_CLEARED && m_nStage == kLastStage) {
    StopAllSounds();
    m_strMessage1 = "Congratulations";
    m_nPhase = PHASE_FINAL;
    a.Then([this] { Say(m_SoundPlay, m_nCongratulationsVoice); });
    a.Pause(1000);
    a.Then([this] { Say(m_SoundPlay, m_nScoreVoice); });
    a.Pause(1000);
    a.Then([this] { PlayNumber(m_nScore / 10); });
    a.Pause(1000);
    a.Then([this] {
      m_SoundPlay.PlaySound(m_nWinnerSound, 0);
      SayNextStep();
    });
    a.Start(t0);
    return;  // the repaint that ends the tick shows the message
  }

  if (nKind == KIND_FIRST || nKind == KIND_CLEARED) {
    ++m_nStage;
    m_nUfoPerStage += 3;
    if (nKind == KIND_CLEARED) m_SoundPlay.PlaySound(m_nClearSound, 0);
  }

  // The world is held still and not drawn while the stage is announced.
  const bool tutorial = m_nPhase == PHASE_TUTORIAL;
  m_nPhase = PHASE_ANNOUNCE;
  if (tutorial) {
    m_strMessage1 = "Tutorial";
    a.Pause(1000);
    a.Then([this, t0] {
      Say(m_SoundPlay, m_nTutorialVoice);
      m_dwStageStart = t0 + 1000 + 4000;
      m_nUfoPerStage += 300;
    });
  } else {
    // The stage begins 8 seconds after the announcement started, however
    // long the speaking takes.
    m_dwStageStart = t0 + 8000;
    // After a lost fighter the player hears first what is left, in the
    // quiet before the stage is named.
    if (nKind == KIND_RETRY) a.Then([this] { SayFightersLeft(); });
    a.Pause(2000);
    a.Then([this] {
      m_strMessage1 = "STAGE " + std::to_string(m_nStage) + " ";
      PostPaint();
    });
    a.Pause(1000);
    a.Then([this] { Say(m_SoundPlay, m_nStageVoice[static_cast<size_t>(m_nStage - 1)]); });
    a.Pause(1000);
    if (m_nScore > 0) {
      a.Then([this] { Say(m_SoundPlay, m_nScoreVoice); });
      a.Pause(1000);
      a.Then([this] { PlayNumber(m_nScore / 10); });
    }
    if (nKind == KIND_CLEARED && (m_nStage == 5 || m_nStage == 7 || m_nStage == 8)) {
      a.Then([this] {
        if (m_nStage == 5) {
          m_strMessage2 = "Get Wide Lazer";
          m_Lazer.m_bWide = 1;
        } else if (m_nStage == 7) {
          m_strMessage2 = "Player One Up";
          m_nLives += 1;
        } else {
          m_strMessage2 = "Baria Recovery";
          m_nBaria = 3;
        }
        PostPaint();
      });
      a.Pause(1000);
      a.Then([this] {
        Say(m_SoundPlay, m_nStage == 5 ? m_nWideLazerVoice : m_nStage == 7 ? m_nOneUpVoice : m_nBariaRecoveryVoice);
      });
    }
  }

  a.Then([this] {
    m_nPhase = PHASE_ANNOUNCE;
    m_dwSpawnInterval = SpawnIntervalFor(m_nStage);
    PostPaint();
  });
  a.Start(t0);
}

void CSceenGame::BeginStage() {
  m_strMessage1.clear();
  m_strMessage2.clear();
  Stop();
  m_arrLines.clear();
  m_nPhase = PHASE_PLAY;
  m_dwTutorialNext = GetTickCount() + 2000;
  SetupFighter();

  ResetObject(m_Lazer);
  m_Lazer.m_dwDuration = 500;
  m_Lazer.m_dwFireTime = 0;
  ResetObject(m_Baria);
  m_Baria.m_dwDuration = 3000;
  m_Baria.m_dwOnTime = 0;

  m_dwPhaseTimeout = 0;
  m_dwNextSpawn = 0;
  m_nUfoSpawned = 0;
  m_bAllSpawned = 0;

  if (m_nMode == kGameModeTutorial) {
    m_nPhase = PHASE_TUTORIAL;
    m_dwTutorialNext = GetTickCount() + 1000;
    return;
  }
  SpawnUfo(true);
  PostPaint();
}

void CSceenGame::SetupFighter() {
  ResetObject(m_Fighter);
  m_Fighter.m_nSoundCount = 0;
  m_Fighter.m_nSpeed = 1;
  m_Fighter.m_cx = m_imgFighter.GetWidth();
  m_Fighter.m_cy = m_imgFighter.GetHeight();
  m_Fighter.m_x = m_Fighter.m_nClientWidth / 2 - m_Fighter.m_cx / 2;
  m_Fighter.m_strFolder = m_strBaseDir;
  m_Fighter.m_y = m_Fighter.m_nClientHeight - m_Fighter.m_cy - 10;
  // The counter starts again, so these are ids 0 and 1 at every stage; what
  // was loaded under them stays loaded.
  m_Fighter.m_nExplosionSound = m_Fighter.AddSound("\\sound\\exprosion2");
  m_Fighter.m_nWallSound = m_Fighter.AddSound("\\sound\\kabe");
}

void CSceenGame::FighterLost() {
  if (m_nPhase == PHASE_TUTORIAL) return;  // the tutorial has no lives
  m_nLives -= 1;
  m_nPhase = PHASE_LOST;
  if (m_nLives <= 0) {
    SetLines("SCORE " + std::to_string(m_nScore) + "   GAME OVER", "", "");
    m_nPhase = PHASE_GAMEOVER;
  }
  m_dwPhaseTimeout = GetTickCount() + 3000;
}

void CSceenGame::GameOverReadout() {
  const DWORD t0 = GetTickCount();
  Announcement& a = m_Announce;
  a.Clear();
  a.Then([this] { Say(m_SoundPlay, m_nGameOverVoice); });
  a.Pause(1000);
  if (m_nScore > 0) a.Then([this] { PlayNumber(m_nScore / 10); });
  a.Pause(1000);
  a.Then([this, t0] {
    m_SoundPlay.PlaySound(m_nYouLoseSound, DSBPLAY_LOOPING);  // until the scene goes
    m_dwGameOverTime = t0 + 2000;
    SayNextStep();
  });
  a.Start(t0);
}

void CSceenGame::SayFightersLeft() {
  const int clip = m_nLives == 1 ? m_nLastFighterVoice
                                 : m_nFightersVoice[static_cast<size_t>(std::clamp(m_nLives, 0, kCountClips - 1))];
  Say(m_KeyVoice, clip);
}

// Once, when the game has ended: what Space and Escape do now. Without a
// score there is nothing to register, and Space goes back to the menu too.
void CSceenGame::SayNextStep() {
  const bool registers = m_nPhase == PHASE_FINAL || m_nScore != 0;
  Say(m_KeyVoice, registers ? m_nEndRegisterVoice : m_nEndMenuVoice);
}
