#include "platform/Voicing.h"

#include <wx/window.h>

#include "platform/Translate.h"

namespace plat {

void SelfVoicing::OnFocus(wxWindow* window, std::function<std::string()> describe) const {
  window->Bind(wxEVT_SET_FOCUS, [this, describe](wxFocusEvent& event) {
    Say(describe(), speech::Priority::kText);
    event.Skip();
  });
}

std::string FocusText(const std::string& labelAndKind, const std::string& value) {
  return labelAndKind + ", " + (value.empty() ? Tr("blank") : value);
}

}  // namespace plat
