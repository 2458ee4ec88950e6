// Windows speech has two roads: with a screen reader running (NVDA, JAWS,
// Narrator), a text goes to it as a UI Automation notification of our
// window, so it speaks in the reader's own voice and queue and is never
// said twice; without one, the system's voice (SAPI 5) says it. This is
// what the tests see of that choice; platform/SpeechService.h is the rest.
#pragma once

#include <string>
#include <vector>

#include "platform/Speech.h"

namespace speech::service {

enum class Path {
  ScreenReader,  // a UI Automation notification
  Voice,         // SAPI 5
  None,          // neither is there: the text is dropped
};

// One text (or cancel) handed to a path, with how it was handed: the
// notification's processing (NotificationProcessing_*) or the voice's
// SPF_* flags, and what the system answered (an HRESULT).
struct Delivery {
  Path path = Path::None;
  std::string text;
  bool cancel = false;
  unsigned long how = 0;
  long result = 0;
};

// Records every delivery while it lives. The texts are still delivered:
// what is recorded is what the system was asked and what it said.
class DeliveryLog {
 public:
  DeliveryLog();
  ~DeliveryLog();
  DeliveryLog(const DeliveryLog&) = delete;
  DeliveryLog& operator=(const DeliveryLog&) = delete;
  std::vector<Delivery> Entries() const;
};

// What Start found missing of the two roads, by name (the function or COM
// class); empty on a current Windows.
std::vector<std::string> Missing();

// The voice's flags for a text. Messages wait for what is being said;
// a text gives way, and what follows it may cut it off: so the queue is
// purged first when nothing in it is a message.
unsigned long VoiceFlags(bool messageQueued);

}  // namespace speech::service
