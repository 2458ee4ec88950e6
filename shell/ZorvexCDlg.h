// The main window's behaviour: the 100 ms heartbeat, the current scene, the
// routing of keys and paints to it, and the actions a scene asks for through
// its result code. The toolkit window (ZorvexCApp.cpp) owns one of these and
// forwards its events; tests drive it directly with an off-screen window.
#pragma once

#include <functional>
#include <string>

#include "platform/Gdi.h"
#include "platform/WinTypes.h"
#include "scene/BaseSceen.h"
#include "shell/KeyRouting.h"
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
  bool StartUpdater(const std::string& strFile, const std::string& strServerPath,
                    const std::string& strAppTitle);
  std::string SendScore(int nLevel, int nScore);
  static std::string GetBaseDir();
  // True while the registration dialog or its answer is up.
  bool InRegistration() const { return m_bRegistering; }

  int m_nScene = SCENE_NONE;
  CSceenMenu* m_pMenu = nullptr;
  CSceenGame* m_pGame = nullptr;
  CZorvexReg m_reg;
  std::string m_strBaseDir;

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
  void RegistrationStep();

  CWnd* m_pView;
  bool m_bDestroyed = false;
  // Set once the profile has been read: only then is there anything to save.
  bool m_bInitDone = false;
  bool m_bRegistering = false;
};
