/*
 * Binds focus and character handlers to controls and builds the texts they say. The handlers speak
 * through SelfVoicing::Say, which tests m_active at each event, so a Refresh also affects controls
 * bound earlier. They capture this, so the SelfVoicing must outlive the events of those windows.
 */
#include "platform/Voicing.h"

#include <wx/string.h>
#include <wx/window.h>

#include "platform/Translate.h"

namespace plat {

void SelfVoicing::OnFocus(wxWindow* window, std::function<std::string()> describe) const {
  window->Bind(wxEVT_SET_FOCUS, [this, describe](wxFocusEvent& event) {
    Say(describe(), speech::Priority::kText);
    event.Skip();
  });
}

void SelfVoicing::EchoTyping(wxWindow* box) const {
  box->Bind(wxEVT_CHAR, [this](wxKeyEvent& event) {
    const wxChar ch = event.GetUnicodeKey();
    // Control keys (Tab, Enter, Backspace) and shortcuts are not typing.
    if (ch != WXK_NONE && ch >= 0x20 && ch != 0x7F && !event.ControlDown() && !event.AltDown()) {
      Say(TypedCharText(static_cast<wchar_t>(ch)), speech::Priority::kText);
    }
    // Without this the typed character would not reach the box.
    event.Skip();
  });
}

std::string TypedCharText(wchar_t ch) {
  if (ch == L' ') return Tr("space");
  return wxString(ch).utf8_string();
}

std::string PasswordFocusText(std::size_t characters) {
  if (characters == 0) return Tr("Password, edit");
  if (characters == 1) return Tr("Password, edit, 1 character");
  std::string text = Tr("Password, edit, %d characters");
  // For 3 the "%d" becomes "3"; a translation without it is said unchanged.
  if (const std::size_t at = text.find("%d"); at != std::string::npos) {
    text.replace(at, 2, std::to_string(characters));
  }
  return text;
}

std::string FocusText(const std::string& labelAndKind, const std::string& value) {
  return labelAndKind + ", " + (value.empty() ? Tr("blank") : value);
}

}  // namespace plat
