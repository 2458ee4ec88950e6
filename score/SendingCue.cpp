/*
 * Loops a sound for as long as a SendingCue lives and reports its start and end to one listener
 * shared by the whole program.
 */
#include "score/SendingCue.h"

namespace {

constexpr int kSoundSending = 0;

SendingCue::Listener& TheListener() {
  static SendingCue::Listener listener;
  return listener;
}

}  // namespace

SendingCue::SendingCue(void* hWnd, const std::string& strBaseDir) {
  // Centred on the game's output, which is open when a game has just ended.
  m_SoundPlay.m_nDevice = SOUND_DEVICE_PAN;
  m_SoundPlay.CreateDevice(hWnd);
  m_SoundPlay.AddSoundFile(strBaseDir + "\\sound\\sending.zsd", kSoundSending);
  m_SoundPlay.PlaySound(kSoundSending, DSBPLAY_LOOPING);
  if (TheListener()) TheListener()(true);
}

// Calls whichever listener is set now, which may not be the one that heard the start.
SendingCue::~SendingCue() {
  m_SoundPlay.StopSound(kSoundSending);
  if (TheListener()) TheListener()(false);
}

// An empty listener turns the calls off.
SendingCue::Listener SendingCue::SetListener(Listener listener) {
  Listener old = std::move(TheListener());
  TheListener() = std::move(listener);
  return old;
}
