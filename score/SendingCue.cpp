#include "score/SendingCue.h"

namespace {

constexpr int SOUND_SENDING = 0;

CSendingCue::Listener& TheListener() {
  static CSendingCue::Listener listener;
  return listener;
}

}  // namespace

CSendingCue::CSendingCue(void* hWnd, const std::string& strBaseDir) {
  // Centred on the game's output, which is open when a game has just ended.
  m_SoundPlay.m_nDevice = SOUND_DEVICE_PAN;
  m_SoundPlay.CreateDevice(hWnd);
  m_SoundPlay.AddSoundFile(strBaseDir + "\\sound\\sending.zsd", SOUND_SENDING);
  m_SoundPlay.PlaySound(SOUND_SENDING, DSBPLAY_LOOPING);
  if (TheListener()) TheListener()(true);
}

CSendingCue::~CSendingCue() {
  m_SoundPlay.StopSound(SOUND_SENDING);
  if (TheListener()) TheListener()(false);
}

CSendingCue::Listener CSendingCue::SetListener(Listener listener) {
  Listener old = std::move(TheListener());
  TheListener() = std::move(listener);
  return old;
}
