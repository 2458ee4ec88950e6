#include <string>

#include "game/SceenGame.h"
#include "platform/Clock.h"

void CSceenGame::NextStage(int nKind) {
  Stop();

  if (nKind == KIND_CLEARED && m_nStage == kLastStage) {
    StopAllSounds();
    m_strMessage1 = "Congratulations";
    m_nPhase = PHASE_FINAL;
    Say(m_SoundPlay, m_nCongratulationsVoice);
    ::Sleep(1000);
    Say(m_SoundPlay, m_nScoreVoice);
    ::Sleep(1000);
    PlayNumber(m_nScore / 10);
    ::Sleep(1000);
    m_SoundPlay.PlaySound(m_nWinnerSound, 0);
    return;  // the repaint that ends the tick shows the message
  }

  if (nKind == KIND_FIRST || nKind == KIND_CLEARED) {
    ++m_nStage;
    m_nUfoPerStage += 3;
    if (nKind == KIND_CLEARED) m_SoundPlay.PlaySound(m_nClearSound, 0);
  }

  if (m_nPhase == PHASE_TUTORIAL) {
    m_strMessage1 = "Tutorial";
    ::Sleep(1000);
    Say(m_SoundPlay, m_nTutorialVoice);
    m_dwStageStart = GetTickCount() + 4000;
    m_nUfoPerStage += 300;
  } else {
    // The stage begins 8 seconds after the announcement started, however
    // long the speaking takes.
    m_dwStageStart = GetTickCount() + 8000;
    ::Sleep(2000);
    m_strMessage1 = "STAGE " + std::to_string(m_nStage) + " ";
    ::Sleep(1000);
    Say(m_SoundPlay, m_nStageVoice[static_cast<size_t>(m_nStage - 1)]);
    ::Sleep(1000);
    if (m_nScore > 0) {
      Say(m_SoundPlay, m_nScoreVoice);
      ::Sleep(1000);
      PlayNumber(m_nScore / 10);
    }
    if (nKind == KIND_CLEARED) {
      int clip = -1;
      if (m_nStage == 5) {
        m_strMessage2 = "Get Wide Lazer";
        m_Lazer.m_bWide = 1;
        clip = m_nWideLazerVoice;
      } else if (m_nStage == 7) {
        m_strMessage2 = "Player One Up";
        m_nLives += 1;
        clip = m_nOneUpVoice;
      } else if (m_nStage == 8) {
        m_strMessage2 = "Baria Recovery";
        m_nBaria = 3;
        clip = m_nBariaRecoveryVoice;
      }
      if (clip >= 0) {
        ::Sleep(1000);
        Say(m_SoundPlay, clip);
      }
    }
  }

  m_nPhase = PHASE_ANNOUNCE;
  m_dwSpawnInterval = SpawnIntervalFor(m_nStage);
  PostPaint();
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
  Say(m_SoundPlay, m_nGameOverVoice);
  ::Sleep(1000);
  if (m_nScore > 0) PlayNumber(m_nScore / 10);
  ::Sleep(1000);
  m_SoundPlay.PlaySound(m_nYouLoseSound, DSBPLAY_LOOPING);  // until the scene goes
  m_dwGameOverTime = GetTickCount();
}
