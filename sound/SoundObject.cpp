/*
 * Gives a game object its own player and hit rectangle; Init sets the folder that AddSound puts
 * into each path, so it comes first.
 */
#include "sound/SoundObject.h"

CSoundObject::CSoundObject() = default;

CSoundObject::~CSoundObject() {
  // The count can pass kSoundSlots, so the second bound keeps id inside m_pBuffer.
  for (int id = 0; id < m_nSoundCount && id < kSoundSlots; ++id) {
    if (m_SoundPlay.m_pBuffer[id]) m_SoundPlay.StopSound(id);
  }
}

void CSoundObject::AttachWindow(CWnd* pWnd) {
  m_pWnd = pWnd;
  if (pWnd) {
    const RECT rc = pWnd->GetClientRect();
    m_nClientWidth = rc.right - rc.left;
    m_nClientHeight = rc.bottom - rc.top;
  }
  // CreateDevice opens the slot m_nDevice names, so the slot is set first.
  m_SoundPlay.m_nDevice = SOUND_DEVICE_PAN;
  m_SoundPlay.CreateDevice(pWnd ? pWnd->GetSafeHwnd() : nullptr);
}

void CSoundObject::Init(CWnd* pWnd, const std::string& strFolder) {
  m_strFolder = strFolder;
  AttachWindow(pWnd);
}

int CSoundObject::AddSound(const std::string& strName) {
  const int id = m_nSoundCount;
  m_SoundPlay.AddSoundFile(m_strFolder + strName + ".zsd", static_cast<unsigned>(id));
  ++m_nSoundCount;
  return id;
}

bool CSoundObject::HitTest(int left, int top, int right, int bottom) const {
  return right >= m_x && m_x + m_cx >= left && bottom >= m_y && m_y + m_cy >= top;
}
