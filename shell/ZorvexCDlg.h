// The main window's behaviour: the 100 ms heartbeat, the current scene, the
// routing of keys and paints to it, and the actions a scene asks for through
// its result code. The toolkit window (ZorvexCApp.cpp) owns one of these and
// forwards its events; tests drive it directly with an off-screen window.
#pragma once

#include <bitset>
#include <functional>
#include <string>

#include "platform/Gdi.h"
#include "platform/WinTypes.h"
#include "scene/BaseSceen.h"
#include "shell/KeyRouting.h"
#include "shell/UpdateNotice.h"
#include "shell/UpdateQuestion.h"
#include "shell/ZorvexReg.h"

class CSceenMenu;
class CSceenGame;

// The result page for the menu's NetRecord, NewChallenger or NetCountry;
// empty for the other items.
std::string ResultPageUrl(SceenResult nMenuCode);

class CZorvexCDlg {
 public:
  explicit CZorvexCDlg(CWnd* pView);
  virtual ~CZorvexCDlg();
  CZorvexCDlg(const CZorvexCDlg&) = delete;
  CZorvexCDlg& operator=(const CZorvexCDlg&) = delete;

  // Seeds the generator, takes the base folder, loads the remembered values
  // and starts the menu.
  bool OnInitDialog();
  void OnTimer(int nId);
  void OnPaint();
  // A key event from the window, already mapped to a virtual-key code.
  void OnKey(bool bKeyDown, UINT nVk);
  // Saves the settings and releases the scene; runs once, whatever ended
  // the window.
  bool DestroyWindow();

  bool ChangeScene(int nType, int nLevel);
  void ReleaseScene();
  bool StartUpdater(const std::string& strFile, const std::string& strServerPath, const std::string& strAppTitle);
  // Before "Update" closes the game: the offer checked and the player asked
  // (UpdateQuestion.cpp). True when the launcher is to be started.
  bool PlayerWantsUpdate();
  std::string SendScore(int nLevel, int nScore);
  static std::string GetBaseDir();
  // True while the registration dialog or its answer is up.
  bool InRegistration() const { return m_bRegistering; }
  // True while a call into the current scene is running (its start, a tick,
  // a key, a paint, a box any of them shows) or the registration step is.
  // The scene must outlive the call: nothing deletes or replaces it then.
  bool InSceneCall() const { return m_nSceneCalls > 0 || m_bRegistering; }
  // The window was asked to close while InSceneCall(): it closes (through
  // m_fnEndDialog) as soon as the call has returned.
  void CloseAfterSceneCall() { m_bClosePending = true; }

  int m_nScene = SCENE_NONE;
  CSceenMenu* m_pMenu = nullptr;
  CSceenGame* m_pGame = nullptr;
  CZorvexReg m_reg;
  std::string m_strBaseDir;
  // The key the release description must be signed with ("": none).
  std::string m_strUpdateKey = GameUpdateKey();

  // What the window provides. EndDialog ends the program with a result;
  // PostQuit ends it from the update hand-off; RunRegistration shows the
  // registration dialog with the given name and area and returns IDOK (with
  // the confirmed values written back) or IDCANCEL.
  std::function<void(int)> m_fnEndDialog;
  std::function<void()> m_fnPostQuit;
  std::function<int(std::string& strName, std::string& strAria)> m_fnRunRegistration;
  // The score exchange; by default the real one against the score server.
  std::function<std::string(const std::string& strAria, const std::string& strName, int nLevel, int nScore)>
      m_fnSendScore;

 private:
  // Counts a call into the scene for as long as it runs.
  class SceneCall {
   public:
    explicit SceneCall(CZorvexCDlg& dlg) : m_dlg(dlg) { ++m_dlg.m_nSceneCalls; }
    ~SceneCall() {
      if (--m_dlg.m_nSceneCalls == 0) m_dlg.SceneCallsEnded();
    }
    SceneCall(const SceneCall&) = delete;
    SceneCall& operator=(const SceneCall&) = delete;

   private:
    CZorvexCDlg& m_dlg;
  };

  void RegistrationStep();
  // Whether updates are this game's to look for and ask about: it has the
  // maker's key, is not a package's copy and may write its folder.
  bool UpdatesAreOurs() const;
  // The daily look for a new version (UpdateNotice.cpp): started when the
  // menu is shown, its outcome taken at a heartbeat, and the player told
  // (said when bSay, and shown on the menu) once a run.
  void StartUpdateCheck();
  void TakeUpdateCheck();
  void TellNewVersion(bool bSay);
  // Carries out what had to wait for the scene's calls to return.
  void SceneCallsEnded();

  CWnd* m_pView;
  bool m_bDestroyed = false;
  // Set once the profile has been read: only then is there anything to save.
  bool m_bInitDone = false;
  bool m_bRegistering = false;
  int m_nSceneCalls = 0;
  // Keys whose press reached this window and whose release has not yet.
  std::bitset<256> m_bitKeysDown;
  // What was asked for while a scene's call ran, done when it returns.
  bool m_bReleasePending = false;
  bool m_bChangePending = false;
  int m_nPendingScene = SCENE_NONE;
  int m_nPendingLevel = 0;
  bool m_bClosePending = false;
  UpdateCheck m_UpdateCheck;
  // The check found a newer version; the player has been told of one.
  bool m_bNewVersionFound = false;
  bool m_bNewVersionTold = false;
};
