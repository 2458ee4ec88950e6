// The system's speech service behind platform/Speech.h: speech-dispatcher
// and the accessibility bus on Linux; UI Automation notifications to a
// running screen reader, else SAPI 5, on Windows. Speech.cpp keeps the queue and the
// capture for the tests; only its speaking thread calls Start, Say and
// Cancel, so these need no locks of their own.
#pragma once

#include <string>

#include "platform/Speech.h"

namespace speech::service {

// Once, on the speaking thread, before anything else. False when there is
// no service to load at all: every text is then dropped.
bool Start();

// Hands text to the service, connecting (again) as needed. A service that
// is missing costs nothing: after a failed connection the next attempt
// waits a while.
void Say(const std::string& text, Priority priority);

// Stops what the service is saying.
void Cancel();

// What the accessibility bus says about screen readers, asked now (any
// thread; a quarter of a second at most).
bool ScreenReaderEnabled();

}  // namespace speech::service
