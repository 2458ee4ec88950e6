#include "platform/Message.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <future>
#include <string_view>

#include <wx/app.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

#include "platform/Accessible.h"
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
QuestionHandler& AskHandler() {
  static QuestionHandler h;
  return h;
}
CredentialsHandler& CredHandler() {
  static CredentialsHandler h;
  return h;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kEllipsis[] = "\xE2\x80\xA6";

// The lines of a text: its line feeds, and one more unless it ends in one.
std::size_t LinesIn(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return text.back() == '\n' ? n : n + 1;
}

std::string MoreLines(std::size_t n) {
  if (n == 1) return Tr("and 1 more line");
  std::string more = Tr("and %d more lines");
  const std::size_t at = more.find("%d");
  if (at != std::string::npos) more.replace(at, 2, std::to_string(n));
  return more;
}

std::string WithoutLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// A box's text as wide as the screen allows: a line wider than the screen
// would push the box's OK button off it. Measured in the dialog font, bold
// and a little larger, as the box may show it, with room for its margins.
std::string WrappedForScreen(const std::string& text) {
  const wxRect screen = wxDisplay(static_cast<unsigned>(0)).GetClientArea();
  const int maxWidth = std::max(200, screen.GetWidth() * 2 / 3);
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.MakeBold();
  font.Scale(1.2f);
  wxScreenDC dc;
  dc.SetFont(font);
  return WrapLines(text, maxWidth,
                   [&dc](const std::string& s) { return dc.GetTextExtent(wxString::FromUTF8(s.c_str())).GetWidth(); });
}

void DefaultMessage(const std::string& text, const std::string& caption) {
  if (!wxTheApp) {
    // No GUI running (a tool or a test without a display): say it on stderr.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return;
  }
  wxMessageDialog dlg(nullptr, wxString::FromUTF8(WrappedForScreen(text).c_str()), wxString::FromUTF8(caption.c_str()),
                      wxOK | wxCENTRE | wxICON_NONE);  // a plain box: no icon, no "Information" role
  dlg.ShowModal();
}

bool DefaultQuestion(const std::string& text, const std::string& caption) {
  if (!wxTheApp) {
    // No GUI running: nobody can answer, and nothing is done unasked.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return false;
  }
  // Our own box rather than the system's: a system Yes/No box may ignore
  // Escape, and the player is told that Escape says No.
  wxDialog dlg(nullptr, wxID_ANY, wxString::FromUTF8(caption.c_str()));
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(&dlg, wxID_ANY, wxString::FromUTF8(WrappedForScreen(text).c_str())), 0, wxALL, 12);
  top->Add(dlg.CreateStdDialogButtonSizer(wxYES | wxNO), 0, wxEXPAND | wxALL, 8);
  dlg.SetSizerAndFit(top);
  dlg.SetAffirmativeId(wxID_YES);
  dlg.SetEscapeId(wxID_NO);
  SetDialogAccessible(&dlg, text);
  if (auto* yes = dynamic_cast<wxButton*>(dlg.FindWindow(wxID_YES))) {
    yes->SetDefault();
    yes->SetFocus();
  }
  dlg.Centre();
  return dlg.ShowModal() == wxID_YES;
}

// The server of a place given as server and path ("127.0.0.1:8080/game"):
// what a player is told they sign in to. The path and port mean nothing
// said aloud.
std::string ServerHost(const std::string& where) {
  std::string host = where;
  if (const std::size_t scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
  host = host.substr(0, host.find('/'));
  if (!host.empty() && host[0] == '[') {  // [::1]:8080
    const std::size_t close = host.find(']');
    return close == std::string::npos ? host : host.substr(0, close + 1);
  }
  return host.substr(0, host.find(':'));
}

Credentials DefaultCredentials(const std::string& where) {
  Credentials result;
  if (!wxTheApp) return result;
  const plat::SelfVoicing voice;
  wxDialog dlg(nullptr, wxID_ANY, wxString::FromUTF8(AppName().c_str()));
  auto* top = new wxBoxSizer(wxVERTICAL);
  std::string heading = Tr("Sign in to the score server at %s.");
  if (const std::size_t at = heading.find("%s"); at != std::string::npos) heading.replace(at, 2, ServerHost(where));
  const std::string instructions = Tr("Type your user name and password, then press Enter.");
  top->Add(new wxStaticText(&dlg, wxID_ANY, wxString::FromUTF8(heading.c_str())), 0, wxALL, 8);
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

  // A screen reader reads the description when the prompt opens; without
  // one the prompt says it. The password itself is never said.
  SetDialogAccessible(&dlg, heading + " " + instructions);
  voice.Say(heading + " " + instructions);
  voice.OnFocus(user, [user] { return FocusText(Tr("User name, edit"), user->GetValue().utf8_string()); });
  voice.EchoTyping(user);
  voice.OnFocus(pass, [pass] { return PasswordFocusText(pass->GetValue().length()); });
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

std::string BoxText(const std::string& text) {
  // A NUL would end the text for the toolkit, and other controls show as
  // nothing or as boxes: each becomes the replacement character. The C1
  // controls (U+0080 to U+009F) are what a Latin-1 control byte turns into.
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
      clean += kReplacement;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      clean += kReplacement;
      ++i;
    } else {
      clean += text[i];
    }
  }

  std::size_t chars = 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const auto c = static_cast<unsigned char>(clean[i]);
    if ((c & 0xC0) == 0x80) continue;  // inside a character
    if (chars == kMaxBoxChars) {
      const std::string_view rest = std::string_view(clean).substr(i);
      std::string shown = clean.substr(0, i);
      std::size_t more = 0;
      if (rest[0] == '\r' || rest[0] == '\n') {
        shown = WithoutLineEnd(shown);
        const std::size_t lf = rest.find('\n');
        more = lf == std::string_view::npos ? 0 : LinesIn(rest.substr(lf + 1));
      } else {
        shown = WithoutLineEnd(shown) + kEllipsis;
        more = LinesIn(rest) - 1;
      }
      return more ? shown + "\r\n" + MoreLines(more) : shown;
    }
    ++chars;
    if (c == '\n' && i + 1 < clean.size()) {
      if (line == kMaxBoxLines) {
        return WithoutLineEnd(clean.substr(0, i)) + "\r\n" + MoreLines(LinesIn(std::string_view(clean).substr(i + 1)));
      }
      ++line;
    }
  }
  return clean;
}

std::string WrapLines(const std::string& text, int maxWidth, const std::function<int(const std::string&)>& width) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string rest = text.substr(start, end - start);
    // Cut off, one at a time, the longest head of the line that fits.
    while (width(rest) > maxWidth) {
      std::size_t fit = 0;    // bytes of the longest head that fits
      std::size_t blank = 0;  // bytes up to and with the last blank in it
      for (std::size_t i = 1; i <= rest.size(); ++i) {
        if (i < rest.size() && (static_cast<unsigned char>(rest[i]) & 0xC0) == 0x80) continue;
        if (width(rest.substr(0, i)) > maxWidth) break;
        fit = i;
        if (rest[i - 1] == ' ') blank = i;
      }
      if (fit == 0) {  // not even one character fits: it goes alone
        fit = 1;
        while (fit < rest.size() && (static_cast<unsigned char>(rest[fit]) & 0xC0) == 0x80) ++fit;
      }
      const std::size_t cut = blank > 0 ? blank : fit;
      std::string head = rest.substr(0, cut);
      while (!head.empty() && head.back() == ' ') head.pop_back();
      out += head + "\n";
      rest.erase(0, cut);
      rest.erase(0, rest.find_first_not_of(' '));  // the break takes the blanks
    }
    out += rest;
    if (last) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

namespace {

// Without a screen reader nobody would read a box to the player: its text,
// then which keys answer it.
void SayBox(const std::string& shown, const std::string& keys) {
  if (speech::ScreenReaderRunning()) return;
  speech::Say(shown);
  speech::Say(keys);
}

}  // namespace

void MessageBox(const std::string& text, std::optional<std::string> caption) {
  const std::string cap = caption ? *caption : AppName();
  const std::string shown = BoxText(text);
  SayBox(shown, Tr("Press Enter to close this message."));
  if (Handler()) {
    Handler()(shown, cap);
  } else {
    DefaultMessage(shown, cap);
  }
}

bool AskYesNo(const std::string& text, std::optional<std::string> caption) {
  const std::string cap = caption ? *caption : AppName();
  const std::string shown = BoxText(text);
  SayBox(shown, Tr("Enter says Yes, Escape says No."));
  return AskHandler() ? AskHandler()(shown, cap) : DefaultQuestion(shown, cap);
}

QuestionHandler SetQuestionHandler(QuestionHandler handler) {
  QuestionHandler old = std::move(AskHandler());
  AskHandler() = std::move(handler);
  return old;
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
  m_previous = SetMessageHandler([this](const std::string& text, const std::string& caption) {
    messages.push_back({text, caption});
  });
}

MessageCapture::~MessageCapture() { SetMessageHandler(std::move(m_previous)); }

}  // namespace plat
