// The base of every game object that makes its own sounds: its own player on
// the pan device, a rectangle in client pixels with an overlap test, and the
// window with its client size.
#pragma once

#include <string>

#include "platform/Gdi.h"
#include "sound/SoundPlay.h"

class CSoundObject {
 public:
  CSoundObject();
  ~CSoundObject();
  CSoundObject(const CSoundObject&) = delete;
  CSoundObject& operator=(const CSoundObject&) = delete;

  void AttachWindow(CWnd* pWnd);
  void Init(CWnd* pWnd, const std::string& strFolder);
  // Registers m_strFolder + strName + ".zsd" under the next id; returns it.
  int AddSound(const std::string& strName);
  // Closed-range overlap of [left, right] x [top, bottom] with the object's
  // rectangle, edges included.
  bool HitTest(int left, int top, int right, int bottom) const;

  int m_nFrame = 0;
  CSoundPlay m_SoundPlay;
  std::string m_strFolder;
  int m_nType = 0;
  int m_nSpeed = 0;
  int m_y = 0;
  int m_x = 0;
  int m_nDirection = 0;
  int m_nState = 0;
  int m_nSoundCount = 0;
  int m_nClientWidth = 0;
  int m_nClientHeight = 0;
  CWnd* m_pWnd = nullptr;
  int m_cx = 0;
  int m_cy = 0;
};
