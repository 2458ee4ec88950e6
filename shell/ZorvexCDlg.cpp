#include "shell/ZorvexCDlg.h"

#include "game/SceenGame.h"
#include "menu/SceenMenu.h"
#include "platform/Clock.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Random.h"
#include "platform/Speech.h"
#include "platform/System.h"
#include "platform/Translate.h"
#include "platform/Wait.h"
#include "score/SendScore.h"
#include "score/SendingCue.h"

std::string ResultPageUrl(SceenResult nMenuCode) {
  const char* data = nullptr;
  switch (nMenuCode) {
    case MENU_NETRECORD:
      data = "1";
      break;
    case MENU_NEWCHALLENGER:
      data = "0";
      break;
    case MENU_NETCOUNTRY:
      data = "2";
      break;
    default:
      return "";
  }
  return ScoreServerBase() + "/game/zorvex/GameResult.asp?data=" + data;
}

CZorvexCDlg::CZorvexCDlg(CWnd* pView) : m_pView(pView) {
  m_fnSendScore = [](const std::string& aria, const std::string& name, int level, int score) {
    return ::SendScore(aria, name, level, score);
  };
}

CZorvexCDlg::~CZorvexCDlg() { DestroyWindow(); }

std::string CZorvexCDlg::GetBaseDir() { return plat::GetCurrentDir(); }

bool CZorvexCDlg::OnInitDialog() {
  plat::srand(GetTickCount());
  m_strBaseDir = GetBaseDir();
  m_reg.Load();
  m_reg.ApplySoundSettings();
  m_bInitDone = true;
  ChangeScene(SCENE_MENU, 0);
  return true;
}

bool CZorvexCDlg::ChangeScene(int nType, int nLevel) {
  if (m_bDestroyed) return false;
  if (m_nSceneCalls > 0) {
    // The scene is still inside one of its own calls (a box it showed lets
    // the window's events run): it goes once that call has returned.
    m_bChangePending = true;
    m_nPendingScene = nType;
    m_nPendingLevel = nLevel;
    return true;
  }
  ReleaseScene();
  // A scene's start may show a box too; it is not current until it has
  // started, but it is already the one that must not be released.
  SceneCall call(*this);
  if (nType == SCENE_MENU) {
    m_pMenu = new CSceenMenu;
    m_pMenu->Start(m_pView, m_strBaseDir);
    // Told once; still shown on every later menu of the run.
    if (m_bNewVersionTold) m_pMenu->m_strNotice = plat::Tr(kNewVersionAvailable);
    StartUpdateCheck();
  } else if (nType == SCENE_GAME) {
    m_pGame = new CSceenGame;
    m_pGame->m_nMode = nLevel + 1;
    m_pGame->Start(m_pView, m_strBaseDir);
  }
  m_nScene = nType;
  return true;
}

void CZorvexCDlg::ReleaseScene() {
  if (m_nSceneCalls > 0) {
    m_bReleasePending = true;
    return;
  }
  m_bReleasePending = false;
  m_nScene = SCENE_NONE;
  if (m_pMenu) {
    delete m_pMenu->m_pFont;
    m_pMenu->m_pFont = nullptr;
    delete m_pMenu;
    m_pMenu = nullptr;
  }
  if (m_pGame) {
    m_pGame->Stop();
    delete m_pGame;
    m_pGame = nullptr;
  }
}

bool CZorvexCDlg::DestroyWindow() {
  if (m_bDestroyed) return true;
  m_bDestroyed = true;
  // A slow server is given up on at once: the window closes now, and no
  // thread outlives it.
  m_UpdateCheck.Stop();
  // Closed before the profile was read (a signal right after the window
  // appeared): saving now would write empty values over the player's.
  if (m_bInitDone) {
    // A check that ended before the close still counts as today's.
    TakeUpdateCheck();
    m_reg.TakeSoundSettings();
    if (!m_reg.Save()) plat::TellProfileNotSaved();
  }
  ReleaseScene();
  return true;
}

void CZorvexCDlg::SceneCallsEnded() {
  if (m_bReleasePending) ReleaseScene();
  if (m_bChangePending) {
    m_bChangePending = false;
    if (!m_bDestroyed) ChangeScene(m_nPendingScene, m_nPendingLevel);
  }
  if (m_bClosePending && !InSceneCall()) {
    m_bClosePending = false;
    if (m_fnEndDialog) {
      m_fnEndDialog(1);
    } else {
      DestroyWindow();
    }
  }
}

void CZorvexCDlg::OnTimer(int nId) {
  // A heartbeat that arrives while a scene's call runs (a box it showed
  // keeps the window's events going) leaves the scene alone: ticking it or
  // acting on its result would run it twice at once, or release it under
  // its own feet. The next heartbeat after the call does it.
  if (nId != 1 || m_bDestroyed || m_nSceneCalls > 0) return;
  TakeUpdateCheck();
  if (m_nScene == SCENE_MENU && m_pMenu) {
    {
      SceneCall call(*this);
      m_pMenu->Tick();
    }
    const SceenResult code = m_pMenu->m_nResult;
    m_pMenu->m_nResult = RESULT_NONE;
    switch (code) {
      case MENU_TUTORIAL:
      case MENU_GAME:
        ChangeScene(SCENE_GAME, code);
        break;
      case MENU_NETRECORD:
      case MENU_NEWCHALLENGER:
      case MENU_NETCOUNTRY:
        // The menu stays as it was either way; without a word the player
        // could not tell a page that opened from one that did not.
        speech::Say(plat::OpenUrl(ResultPageUrl(code)) ? plat::Tr("Opened in your browser.")
                                                       : plat::Tr("The result page could not be opened."));
        break;
      case MENU_UPDATE:
        if (PlayerWantsUpdate()) StartUpdater("zorvexc", "zorvexc", "zorvexc");
        break;
      case MENU_END:
        if (m_fnEndDialog) m_fnEndDialog(1);
        break;
      case RESULT_NONE:
        // Once the title has had its say, and only while the player is
        // still on the menu.
        if (m_bNewVersionFound && !m_bNewVersionTold && m_pMenu->m_bOpeningStarted) TellNewVersion(true);
        break;
      case MENU_ITEM_COUNT:
        break;
    }
    return;
  }
  if (m_nScene == SCENE_GAME && m_pGame) {
    {
      SceneCall call(*this);
      m_pGame->Tick();
    }
    // While the registration dialog or its answer is up, the game keeps
    // ticking behind it, but nothing may replace it until the step is done.
    if (m_bRegistering) return;
    const SceenResult code = m_pGame->m_nResult;
    m_pGame->m_nResult = RESULT_NONE;
    if (code == GAME_END_REGISTER) {
      RegistrationStep();
      ChangeScene(SCENE_MENU, GAME_END_REGISTER);
    } else if (code != RESULT_NONE) {
      // GAME_END_MENU, GAME_END_NOSCORE, and anything a scene might leave
      // by mistake: back to the menu rather than a game nobody can leave.
      ChangeScene(SCENE_MENU, code);
    }
  }
}

void CZorvexCDlg::RegistrationStep() {
  // Mode and score are taken now: the dialog runs a loop of its own.
  const int level = m_pGame->m_nMode - 1;
  const int score = m_pGame->m_nScore;
  std::string name = m_reg.m_strName;
  std::string aria = m_reg.m_strAria;
  m_bRegistering = true;
  const int result = m_fnRunRegistration ? m_fnRunRegistration(name, aria) : IDCANCEL;
  if (result == IDOK) {
    m_reg.m_strAria = aria;
    m_reg.m_strName = name;
    const std::string answer = SendScore(level, score);
    plat::MessageBox(answer);
  }
  m_bRegistering = false;
  if (m_nSceneCalls == 0) SceneCallsEnded();
}

std::string CZorvexCDlg::SendScore(int nLevel, int nScore) {
  // A slow server can hold the exchange for up to a minute. It runs beside
  // the window, which keeps painting and ticking (the game's sounds go on),
  // and the player hears that the score is on its way.
  const std::string aria = m_reg.m_strAria;
  const std::string name = m_reg.m_strName;
  std::string answer;
  SendingCue cue(m_pView ? m_pView->GetSafeHwnd() : nullptr, m_strBaseDir);
  plat::RunWhileResponsive([&] { answer = m_fnSendScore(aria, name, nLevel, nScore); });
  return answer;
}

bool CZorvexCDlg::StartUpdater(const std::string& strFile, const std::string& strServerPath,
                               const std::string& strAppTitle) {
  // Three arguments; the launcher joins them into its command-line tail.
  plat::StartProgram(m_strBaseDir + "/HopperHttp",
                     {"/FILE=" + strFile, "/SERVER_PATH=" + strServerPath, "/APPTITLE=" + strAppTitle});
  if (m_fnPostQuit) m_fnPostQuit();
  return true;
}

void CZorvexCDlg::OnPaint() {
  SceneCall call(*this);
  if (m_nScene == SCENE_MENU && m_pMenu) {
    m_pMenu->Draw();
  } else if (m_nScene == SCENE_GAME && m_pGame) {
    m_pGame->Draw();
  }
}

void CZorvexCDlg::OnKey(bool bKeyDown, UINT nVk) {
  // Keys that reach the window while a scene's call runs belong to the box
  // that call shows, not to the scene.
  if (m_bDestroyed || m_nSceneCalls > 0) return;
  // A release whose press went elsewhere (the Escape that closed a box, the
  // Enter that started the program) belongs to what had the keyboard then:
  // the menu would read its item over whatever is being said.
  if (nVk < m_bitKeysDown.size()) {
    if (bKeyDown) {
      m_bitKeysDown.set(nVk);
    } else if (m_bitKeysDown.test(nVk)) {
      m_bitKeysDown.reset(nVk);
    } else {
      return;
    }
  }
  SceneCall call(*this);
  const KeyRoute route = RouteKey(m_nScene, bKeyDown, nVk);
  // Each entry point looks the scene up afresh: an earlier one may not
  // change it, but the pointers are only valid while their scene is current.
  if (route.gamePreTranslate && m_pGame) m_pGame->OnPreTranslateKey(nVk);
  if (route.gameKeyDown && m_pGame) m_pGame->OnKeyDown(nVk);
  if (route.gameKeyUp && m_pGame) m_pGame->OnKeyUp(nVk);
  if (route.menuKeyUp && m_pMenu) m_pMenu->OnKeyUp(nVk);
}
