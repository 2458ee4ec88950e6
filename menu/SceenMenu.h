// The spoken title menu: seven items read out on every key release, a title
// voice at start and a looping opening sound after it.
#pragma once

#include <string>
#include <vector>

#include "scene/BaseSceen.h"
#include "platform/Gdi.h"
#include "platform/WinTypes.h"
#include "sound/SoundPlay.h"

class CSceenMenu : public CBaseSceen {
 public:
  CSceenMenu();
  ~CSceenMenu() override;

  void Start(CWnd* pWnd, const std::string& strBaseDir);
  void Tick();
  void OnKeyUp(UINT nChar);
  // F1 (key help) and the volume keys; false for any other key.
  bool OnSettingsKey(UINT nChar);
  void Draw();

  CSoundPlay m_SoundPlay;
  std::vector<std::string> m_items;
  CFont* m_pFont = nullptr;  // deleted by the shell, not by the menu
  CWnd* m_pWnd = nullptr;
  std::string m_strBaseDir;
  int m_nCursor = 0;
  SceenResult m_nResult = RESULT_NONE;
  // When the title voice started; the opening loop follows once more than
  // kOpeningDelay ms have passed. Measured as elapsed time, so a start just
  // before the tick count wraps waits as long as any other.
  DWORD m_dwTitleTime = 0;
  bool m_bOpeningStarted = false;
  static constexpr DWORD kOpeningDelay = 1500;
  // A line the shell has for the player ("A new version is available"),
  // drawn small beside the last item; "" for none.
  std::string m_strNotice;
};
