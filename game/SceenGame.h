// The game scene: the fighter at the bottom, UFOs sweeping down, missiles,
// the laser and the barrier, ten stages announced by voice, and the tutorial.
// The shell drives it with its 100 ms timer, its keys and its paints, and
// reads back an end code after every tick.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scene/BaseSceen.h"
#include "game/Announcement.h"
#include "game/GameObjects.h"
#include "image/Image.h"
#include "platform/Gdi.h"
#include "platform/WinTypes.h"
#include "sound/SoundPlay.h"

// Phases of a game. 2 is not used.
constexpr int PHASE_NONE = 0;
constexpr int PHASE_PLAY = 1;
constexpr int PHASE_LOST = 3;
constexpr int PHASE_FINAL = 4;
constexpr int PHASE_GAMEOVER = 5;
constexpr int PHASE_TUTORIAL = 6;
constexpr int PHASE_ANNOUNCE = 7;

// Why a stage is being announced.
constexpr int KIND_FIRST = 0;
constexpr int KIND_CLEARED = 1;
constexpr int KIND_RETRY = 2;

constexpr int kGameModeTutorial = 1;
constexpr int kGameModeGame = 2;

constexpr int kLastStage = 10;
constexpr int kNumberClips = 300;
constexpr int kTutorialSteps = 13;
constexpr int kUfoImageSlots = 7;
constexpr int kGameSoundCount = 333;
// Counts that the fighters and barriers keys have a clip for (0 to 9).
constexpr int kCountClips = 10;

// A random integer from 0 to n from the process's generator; n itself only
// for the generator's largest value.
int RandScaled(int n);

// Milliseconds between timed UFO launches at stage s.
DWORD SpawnIntervalFor(int s);

class CSceenGame : public CBaseSceen {
 public:
  CSceenGame();
  ~CSceenGame() override;
  CSceenGame(const CSceenGame&) = delete;
  CSceenGame& operator=(const CSceenGame&) = delete;

  // ---- what the shell calls
  void Start(CWnd* pWnd, const std::string& strBaseDir);
  void Tick();
  void Draw();
  void OnPreTranslateKey(UINT nChar);
  void OnKeyDown(UINT nChar);
  void OnKeyUp(UINT nChar);
  // Silences everything and deletes every UFO and missile.
  void Stop();

  // ---- set-up and shared operations
  int AddGameSound(const std::string& strName);
  // With bFighterToo false the fighter's own sounds (its explosion) go on.
  void StopAllSounds(bool bFighterToo = true);
  void SetLines(const std::string& s1, const std::string& s2, const std::string& s3);
  // Speaks number clip k (1 to 300); any other k plays nothing.
  void PlayNumber(int k);

  // ---- what the player hears said (player keys)
  // Plays a spoken clip now and notes it as part of what was said last:
  // clips that follow each other within kSayJoinMs make one announcement.
  void Say(CSoundPlay& play, int nId);
  // The player's own keys (readouts, repeat, help, volumes); false for any
  // other key.
  bool OnPlayerKey(UINT nChar);
  // Starts the next waiting clip of a readout when the one before is done.
  void SayWaiting(DWORD now);

  // ---- the world
  void SpawnUfo(bool bForce);
  void FireMissile(int x, int y);
  bool LazerHits(int l, int t, int r, int b);
  void UseBaria();
  int FighterCenter() const { return m_Fighter.m_x + m_Fighter.m_cx / 2; }

  // ---- stage flow
  void NextStage(int nKind);
  void BeginStage();
  void SetupFighter();
  void FighterLost();
  void GameOverReadout();
  void TutorialStep();
  // After a lost fighter: how many are left ("Two fighters left.", "Last
  // fighter.").
  void SayFightersLeft();
  // When the game has ended: what Space and Escape do now.
  void SayNextStep();

  std::recursive_mutex m_Lock;
  SceenResult m_nResult = RESULT_NONE;
  int m_nStage = 0;
  CSoundPlay m_SoundPlay;
  CWnd* m_pWnd = nullptr;
  CFont* m_pFontSmall = nullptr;
  CFont* m_pFontLarge = nullptr;
  std::string m_strBaseDir;
  std::array<CImage, kUfoImageSlots> m_imgUfo;
  CImage m_imgFighter;
  CImage m_imgExplosion;
  CImage m_imgMisile;
  std::vector<std::unique_ptr<CUfo>> m_arrUfo;
  CFighter m_Fighter;
  CLazer m_Lazer;
  std::vector<std::unique_ptr<CMisile>> m_arrMisile;
  CBaria m_Baria;
  int m_nLives = 3;
  int m_nSoundCount = 0;
  std::array<int, kLastStage> m_nStageVoice{};
  int m_nTutorialVoice = 0;
  int m_nGameOverVoice = 0;
  int m_nYouLoseSound = 0;
  int m_nWinnerSound = 0;
  int m_nClearSound = 0;
  int m_nWideLazerVoice = 0;
  int m_nOneUpVoice = 0;
  int m_nBariaRecoveryVoice = 0;
  int m_nCongratulationsVoice = 0;
  int m_nScoreVoice = 0;
  std::array<int, kTutorialSteps> m_nTextVoice{};
  std::array<int, kNumberClips> m_nNumberVoice{};
  int m_nMode = 0;
  DWORD m_dwTutorialNext = 0;
  int m_nUfoSpawned = 0;
  int m_nUfoPerStage = 0;
  int m_nBaria = 3;
  std::vector<std::string> m_arrLines;
  std::string m_strMessage1;
  std::string m_strMessage2;
  BYTE m_bMayLeave = 0;
  int m_nTutorialStep = 0;
  int m_nPhase = PHASE_NONE;
  DWORD m_dwSpawnInterval = 8000;
  DWORD m_dwNextSpawn = 0;
  DWORD m_dwStageStart = 0;
  DWORD m_dwPhaseTimeout = 0;
  DWORD m_dwGameOverTime = 0;
  int m_nScore = 0;
  int m_bAllSpawned = 0;
  CBrush m_brBlack;
  CBrush m_brYellow;
  CBrush m_brPink;

  // The player keys' own clips, on a player of their own.
  CSoundPlay m_KeyVoice;
  int m_nKeySoundCount = 0;
  int m_nHelpVoice = -1;
  int m_nZeroVoice = -1;
  int m_nNothingVoice = -1;
  std::array<int, kCountClips> m_nFightersVoice{};
  std::array<int, kCountClips> m_nBariaLeftVoice{};
  std::array<int, 11> m_nSpeechLevelVoice{};
  std::array<int, 11> m_nEffectsLevelVoice{};
  int m_nLastFighterVoice = -1;
  int m_nEndRegisterVoice = -1;
  int m_nEndMenuVoice = -1;
  struct SaidClip {
    CSoundPlay* play;
    int id;
  };
  // The last announcement, clip by clip, for the repeat key.
  std::vector<SaidClip> m_arrLastSaid;
  DWORD m_dwLastSaid = 0;
  // Clips of a readout still to come, and when the next may start.
  std::deque<SaidClip> m_arrSayWaiting;
  DWORD m_dwNextSay = 0;
  static constexpr DWORD kSayJoinMs = 1200;
  static constexpr DWORD kSayGapMs = 120;

  // The announcement being said, if any. While it runs the tick holds the
  // world still; the player keys answer at once, and the game's own keys
  // wait in m_arrHeldKeys for its end, as if pressed then.
  Announcement m_Announce;
  enum class KeyEntry { PreTranslate, Down, Up };
  struct HeldKey {
    KeyEntry entry;
    UINT key;
  };
  std::deque<HeldKey> m_arrHeldKeys;

  // The key help holds the whole game still while it is said: the world,
  // its sounds, its timers and any announcement. Its end, or any key
  // released, lets the game go on where it was.
  BYTE m_bHelpPause = 0;
  DWORD m_dwHelpPauseAt = 0;
  struct PausedSound {
    SoundBuffer* buffer;
    DWORD flags;
  };
  std::vector<PausedSound> m_arrPausedSounds;
  void PauseForHelp();
  void ResumeFromHelp();
  bool HelpPlaying() const;

 private:
  void UpdateWorld(DWORD now);
  void LaunchStep(DWORD now);
  void LaunchUfo();
  void FighterExplosionStep();
  void FighterStruck();
  void DrawExplosion(CDC& dc, const CSoundObject& obj);
  void PostPaint();
  // True when the key was held back for the end of the announcement.
  bool HoldKey(KeyEntry entry, UINT nChar);
  void ReplayHeldKeys();
  int AddKeySound(const std::string& strName);
  void RegisterKeySounds();
  // The first clip now, the rest one after the other; noted as the last
  // announcement when bRecord is set.
  void SayInTurn(const std::vector<SaidClip>& clips, bool bRecord);
};
