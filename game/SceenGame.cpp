/*
 * Sets the game scene up and takes it down, and holds small helpers for random numbers, sounds and
 * text lines. Start stores the window and folder, loads the images, registers the sounds, prepares
 * the fighter, laser and barrier, and then enters the first stage. Stop silences the scene and
 * empties the object lists; the destructor runs it too. Sound ids are handed out in sequence,
 * which lets StopAllSounds reach them by counting.
 */
#include "game/SceenGame.h"

#include <cstdlib>

#include "platform/Random.h"
#include "platform/System.h"

// Scales a random number to 0..n: with n = 100, a draw of 16384 gives 50. A draw of 32767 gives n
// itself, so the result is not a plain array index.
int RandScaled(int n) {
  const int r = plat::rand();
  return static_cast<int>(static_cast<double>(r) * n / 32767.0);
}

// Milliseconds between launches at stage s. Stage 3 reads entry 2 and gives 7000; a stage below 1
// counts as the first and one past the end as the last.
DWORD SpawnIntervalFor(int s) {
  static constexpr DWORD kInterval[kLastStage] = {8000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000, 1000};
  if (s < 1) s = 1;
  if (s > kLastStage) s = kLastStage;
  return kInterval[s - 1];
}

CSceenGame::CSceenGame() {
  m_pFontSmall = new CFont;
  m_pFontSmall->CreatePointFont(200, "Arial");
  m_pFontLarge = new CFont;
  m_pFontLarge->CreatePointFont(500, "Arial");
}

CSceenGame::~CSceenGame() {
  delete m_pFontSmall;
  m_pFontSmall = nullptr;
  delete m_pFontLarge;
  m_pFontLarge = nullptr;
  // The sound players and object lists are members, destroyed after this body ends, so Stop can
  // still use them.
  Stop();
  m_brBlack.DeleteObject();
  m_brYellow.DeleteObject();
  m_brPink.DeleteObject();
}

void CSceenGame::Start(CWnd* pWnd, const std::string& strBaseDir) {
  m_pWnd = pWnd;
  // Set before any loading, since AddGameSound and AddKeySound build their paths from it.
  m_strBaseDir = strBaseDir;

  m_imgUfo[0].Load(m_strBaseDir + "\\image\\UFO.zim");
  m_imgFighter.Load(m_strBaseDir + "\\image\\Fighter.zim");
  m_imgMisile.Load(m_strBaseDir + "\\image\\misile.zim");
  m_imgExplosion.Load(m_strBaseDir + "\\image\\Explosion.zim");

  m_SoundPlay.m_nDevice = SOUND_DEVICE_PAN;
  m_SoundPlay.CreateDevice(pWnd ? pWnd->GetSafeHwnd() : nullptr);

  // The order of registration fixes the ids.
  m_nWinnerSound = AddGameSound("\\sound\\winner");
  m_nGameOverVoice = AddGameSound("\\sound\\voice\\GameOver");
  m_nYouLoseSound = AddGameSound("\\sound\\youlose");
  m_nClearSound = AddGameSound("\\sound\\clear");
  m_nWideLazerVoice = AddGameSound("\\sound\\voice\\GetWideLazer");
  m_nOneUpVoice = AddGameSound("\\sound\\voice\\PlayerOneUp");
  m_nBariaRecoveryVoice = AddGameSound("\\sound\\voice\\BariaRecovery");
  m_nCongratulationsVoice = AddGameSound("\\sound\\voice\\Congratulations");
  m_nScoreVoice = AddGameSound("\\sound\\voice\\Score");
  m_nTutorialVoice = AddGameSound("\\sound\\menu\\tutorial");
  for (int s = 1; s <= kLastStage; ++s) m_nStageVoice[s - 1] = AddGameSound("\\sound\\stage\\" + std::to_string(s));
  for (int t = 1; t <= kTutorialSteps; ++t) m_nTextVoice[t - 1] = AddGameSound("\\sound\\text\\" + std::to_string(t));
  // Clip k stands for a score of 10 * k and is kept at k - 1: a score of 250 is clip 25, at index
  // 24.
  for (int k = 1; k <= kNumberClips; ++k) m_nNumberVoice[k - 1] = AddGameSound("\\sound\\no\\" + std::to_string(k));
  RegisterKeySounds();

  m_Lazer.Init(pWnd, m_strBaseDir);
  m_Baria.Init(pWnd, m_strBaseDir);
  m_Fighter.Init(pWnd, m_strBaseDir);

  m_Lazer.m_nLazer1Sound = m_Lazer.AddSound("\\sound\\Lazer1");
  m_Lazer.m_nLazer2Sound = m_Lazer.AddSound("\\sound\\Lazer2");
  m_Lazer.m_nLazerNoneSound = m_Lazer.AddSound("\\sound\\LazerNone");
  m_Baria.m_nBariaSound = m_Baria.AddSound("\\sound\\baria");
  m_Baria.m_nBariaNoneSound = m_Baria.AddSound("\\sound\\barianon");

  // A shorter game for whoever checks the road to its end (the whole game
  // by ear is a few minutes per fighter): fewer fighters, never more.
  const int fighters = std::atoi(plat::Setting("ZORVEX_FIGHTERS", "").c_str());
  // An empty or non-numeric setting becomes 0 through atoi and changes nothing. With m_nLives at
  // 3, a setting of 2 is taken and 5 is ignored.
  if (fighters >= 1 && fighters < m_nLives) m_nLives = fighters;

  if (m_nMode == kGameModeTutorial) m_nPhase = PHASE_TUTORIAL;
  NextStage(KIND_FIRST);

  m_brBlack.CreateSolidBrush(RGB(0, 0, 0));
  m_brYellow.CreateSolidBrush(RGB(255, 255, 0));
  m_brPink.CreateSolidBrush(RGB(255, 200, 200));
}

int CSceenGame::AddGameSound(const std::string& strName) {
  m_SoundPlay.AddSoundFile(m_strBaseDir + strName + ".zsd", static_cast<unsigned>(m_nSoundCount));
  return m_nSoundCount++;
}

void CSceenGame::Stop() {
  // Comes before the lists are emptied, because it reaches the UFO and missile players through
  // them.
  StopAllSounds();
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  while (!m_arrUfo.empty()) m_arrUfo.pop_back();
  while (!m_arrMisile.empty()) m_arrMisile.pop_back();
}

// With bFighterToo false the fighter's explosion plays on, as UpdateWorld needs after a collision
// has frozen play. m_KeyVoice is not touched, so clips on that player are not cut off here.
void CSceenGame::StopAllSounds(bool bFighterToo) {
  auto stopAll = [](CSoundPlay& play, int count) {
    for (int id = 0; id < count; ++id) play.StopSound(id);
  };
  stopAll(m_SoundPlay, m_nSoundCount);
  if (bFighterToo) stopAll(m_Fighter.m_SoundPlay, m_Fighter.m_nSoundCount);
  stopAll(m_Lazer.m_SoundPlay, m_Lazer.m_nSoundCount);
  stopAll(m_Baria.m_SoundPlay, m_Baria.m_nSoundCount);
  for (auto& u : m_arrUfo) stopAll(u->m_SoundPlay, u->m_nSoundCount);
  for (auto& m : m_arrMisile) stopAll(m->m_SoundPlay, m->m_nSoundCount);
}

void CSceenGame::SetLines(const std::string& s1, const std::string& s2, const std::string& s3) {
  m_arrLines.clear();
  // Empty strings are skipped, so the lines that remain close up on screen; three empty strings
  // clear the text.
  for (const std::string* s : {&s1, &s2, &s3})
    if (!s->empty()) m_arrLines.push_back(*s);
}

void CSceenGame::PlayNumber(int k) {
  // A score past 3000 has no clip of its own: say nothing rather than
  // reading past the table.
  if (k < 1 || k > kNumberClips) return;
  // Going through Say records the number for the repeat key and drops what was left of a waiting
  // readout.
  Say(m_SoundPlay, m_nNumberVoice[k - 1]);
}

void CSceenGame::PostPaint() {
  if (m_pWnd) m_pWnd->PostPaint();
}
