// What the player hears while a score is on its way to the server: a soft
// two-pip signal, repeated until the answer is in.
#pragma once

#include <functional>
#include <string>

#include "sound/SoundPlay.h"

class SendingCue {
 public:
  // Starts the signal ("\sound\sending.zsd" below the base folder; silent
  // when it is missing or there is no sound output) and tells the listener.
  SendingCue(void* hWnd, const std::string& strBaseDir);
  // Stops it and tells the listener that the send is over.
  ~SendingCue();
  SendingCue(const SendingCue&) = delete;
  SendingCue& operator=(const SendingCue&) = delete;

  // Called on the window's thread with true when a send begins and false
  // when it has ended, beside the sound: the place for anything else the
  // player should be told (speech, for one). Returns the previous listener.
  using Listener = std::function<void(bool bSending)>;
  static Listener SetListener(Listener listener);

 private:
  CSoundPlay m_SoundPlay;
};
