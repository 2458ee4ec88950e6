// Dialogs that speak for themselves when no screen reader runs: what they
// are for when they open, and each control with its value as it gets the
// keyboard focus. With a screen reader running they stay quiet and leave
// the reading to it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Speech.h"

class wxWindow;

namespace plat {

class SelfVoicing {
 public:
  // Asks the accessibility bus once; a dialog asks again when it opens.
  SelfVoicing() { Refresh(); }

  void Refresh() { m_active = !speech::ScreenReaderRunning(); }
  bool Active() const { return m_active; }

  void Say(const std::string& text, speech::Priority priority = speech::Priority::kMessage) const {
    if (m_active) speech::Say(text, priority);
  }

  // Says describe() each time window gets the keyboard focus. Focus moves
  // replace each other, so a fast Tab walk never builds a queue.
  void OnFocus(wxWindow* window, std::function<std::string()> describe) const;

  // Says each character typed into box as it is typed, as a screen reader
  // would. Never for a password box.
  void EchoTyping(wxWindow* box) const;

 private:
  bool m_active = false;
};

// "label, kind" followed by the value, or by "blank" when it is empty.
std::string FocusText(const std::string& labelAndKind, const std::string& value);

// What a password box says when it gets the focus: how much it holds,
// never what ("Password, edit, 3 characters").
std::string PasswordFocusText(std::size_t characters);

// How a typed character is said: itself, or a name for a blank.
std::string TypedCharText(wchar_t ch);

}  // namespace plat
