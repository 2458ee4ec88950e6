#include "platform/Message.h"

#include <cstdio>
#include <exception>
#include <future>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

#include "platform/Translate.h"
#include "platform/Voicing.h"
#include "platform/Speech.h"

namespace plat {
namespace {

std::string& Name() {
  static std::string name = "ZorvexC";
  return name;
}
MessageHandler& Handler() {
  static MessageHandler h;
  return h;
}
CredentialsHandler& CredHandler() {
  static CredentialsHandler h;
  return h;
}

void DefaultMessage(const std::string& text, const std::string& caption) {
  if (!wxTheApp) {
    // No GUI running (a tool or a test without a display): say it on stderr.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return;
  }
  wxMessageDialog dlg(nullptr, wxString::FromUTF8(text.c_str()), wxString::FromUTF8(caption.c_str()),
                      wxOK | wxCENTRE | wxICON_NONE);  // a plain box: no icon, no "Information" role
  dlg.ShowModal();
}

Credentials DefaultCredentials(const std::string& where) {
  Credentials result;
  if (!wxTheApp) return result;
  const plat::SelfVoicing voice;
  wxDialog dlg(nullptr, wxID_ANY, wxString::FromUTF8(AppName().c_str()));
  auto* top = new wxBoxSizer(wxVERTICAL);
  const wxString heading = wxString::Format(_("Sign in to %s"), wxString::FromUTF8(where.c_str()));
  top->Add(new wxStaticText(&dlg, wxID_ANY, heading), 0, wxALL, 8);
  auto* grid = new wxFlexGridSizer(2, 4, 4);
  grid->Add(new wxStaticText(&dlg, wxID_ANY, _("User name")), 0, wxALIGN_CENTER_VERTICAL);
  auto* user = new wxTextCtrl(&dlg, wxID_ANY);
  user->SetName(_("User name"));
  grid->Add(user, 1, wxEXPAND);
  grid->Add(new wxStaticText(&dlg, wxID_ANY, _("Password")), 0, wxALIGN_CENTER_VERTICAL);
  auto* pass = new wxTextCtrl(&dlg, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  pass->SetName(_("Password"));
  grid->Add(pass, 1, wxEXPAND);
  grid->AddGrowableCol(1);
  top->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  top->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  dlg.SetSizerAndFit(top);

  // Spoken without a screen reader; the password itself never is.
  voice.Say(heading.utf8_string() + ". " + Tr("Type your user name and password, then press Enter."));
  voice.OnFocus(user, [user] { return FocusText(Tr("User name, edit"), user->GetValue().utf8_string()); });
  voice.OnFocus(pass, [] { return Tr("Password, edit"); });
  if (wxWindow* ok = dlg.FindWindow(wxID_OK)) voice.OnFocus(ok, [] { return Tr("OK button: signs in"); });
  if (wxWindow* cancel = dlg.FindWindow(wxID_CANCEL)) {
    voice.OnFocus(cancel, [] { return Tr("Cancel button: does not sign in"); });
  }
  user->SetFocus();
  if (dlg.ShowModal() == wxID_OK) {
    result.ok = true;
    result.user = user->GetValue().utf8_string();
    result.password = pass->GetValue().utf8_string();
  }
  return result;
}

}  // namespace

void SetAppName(const std::string& name) { Name() = name; }
const std::string& AppName() { return Name(); }

void MessageBox(const std::string& text, std::optional<std::string> caption) {
  const std::string cap = caption ? *caption : AppName();
  // Without a screen reader nobody would read the box to the player.
  if (!speech::ScreenReaderRunning()) {
    speech::Say(text);
    speech::Say(Tr("Press Enter to close this message."));
  }
  if (Handler()) {
    Handler()(text, cap);
  } else {
    DefaultMessage(text, cap);
  }
}

MessageHandler SetMessageHandler(MessageHandler handler) {
  MessageHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

Credentials PromptCredentials(const std::string& where) {
  if (wxTheApp && !wxIsMainThread()) {
    // A fetch running beside the window (RunWhileResponsive) asks on the
    // window's thread, which keeps serving posted calls while it waits.
    std::promise<Credentials> asked;
    std::future<Credentials> answer = asked.get_future();
    wxTheApp->CallAfter([&asked, &where] {
      try {
        asked.set_value(PromptCredentials(where));
      } catch (...) {
        asked.set_exception(std::current_exception());
      }
    });
    return answer.get();
  }
  if (CredHandler()) return CredHandler()(where);
  return DefaultCredentials(where);
}

CredentialsHandler SetCredentialsHandler(CredentialsHandler handler) {
  CredentialsHandler old = std::move(CredHandler());
  CredHandler() = std::move(handler);
  return old;
}

MessageCapture::MessageCapture() {
  m_previous = SetMessageHandler(
      [this](const std::string& text, const std::string& caption) { messages.push_back({text, caption}); });
}

MessageCapture::~MessageCapture() { SetMessageHandler(std::move(m_previous)); }

}  // namespace plat
