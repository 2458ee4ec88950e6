// Speech for texts that have no recorded clip: the desktop's speech service
// (speech-dispatcher), with the voice and rate the player chose for the
// desktop. Nothing here ever waits on the service: texts are handed to a
// thread of our own, which connects on first use. Without the service
// (not installed, not running) every call simply does nothing.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace speech {

enum class Priority {
  kMessage,  // waits for what is being said: messages, a dialog's purpose
  kText,     // gives way to the next text or message: focus and list moves
};

// Says text (UTF-8). Returns at once.
void Say(const std::string& text, Priority priority = Priority::kMessage);

// The form a text is handed to the service in: one sentence per line, each
// line break a single LF whatever the text used (CR LF, CR), blanks at the
// ends of lines and empty lines left out. Say applies it.
std::string SpokenLines(const std::string& text);

// Stops what is being said and drops what waits.
void Cancel();

// For a program about to end: waits until every text said so far has been
// handed to the service (not until it has been heard), at most limit.
void Flush(std::chrono::milliseconds limit);

// Whether a screen reader runs: the desktop's accessibility bus says so.
// Asks the bus each time, waiting a quarter of a second at most.
bool ScreenReaderRunning();

// For what a dialog or message box shows: a screen reader reads that
// itself, so it is only said when none runs.
void SayUnlessScreenReader(const std::string& text, Priority priority = Priority::kMessage);

// Records what would be said, in order, instead of saying it, while it
// lives. screenReader stands for the accessibility bus's answer meanwhile.
class SpeechCapture {
 public:
  explicit SpeechCapture(bool screenReader = false);
  ~SpeechCapture();
  SpeechCapture(const SpeechCapture&) = delete;
  SpeechCapture& operator=(const SpeechCapture&) = delete;

  struct Entry {
    std::string text;  // "" for a Cancel
    Priority priority;
    bool cancel;
  };
  // Thread-safe snapshot.
  std::vector<Entry> Entries() const;
  // Only the texts, in order.
  std::vector<std::string> Texts() const;
  void Clear();
};

}  // namespace speech
