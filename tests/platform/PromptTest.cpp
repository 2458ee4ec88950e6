// The credentials prompt as a blind player meets it: a real dialog, real
// keys, and what it says.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Message.h"
#include "platform/Speech.h"

namespace {

void Settle(int ms = 150) {
  const wxLongLong until = wxGetLocalTimeMillis() + ms;
  while (wxGetLocalTimeMillis() < until) {
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
}

TEST(CredentialsPrompt, SpeaksEachFieldButNeverThePassword) {
  ASSERT_TRUE(plat::InitGui()) << "needs a display (xvfb-run -a)";
  speech::SpeechCapture said(false);
  // Once the prompt is up: type a name, Tab, a password, Tab over Cancel to
  // OK (the desktop's button order), Enter.
  wxTimer guard;
  guard.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
    ADD_FAILURE() << "prompt still open";
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
    }
  });
  guard.StartOnce(15000);
  wxTheApp->CallAfter([] {
    Settle(300);
    wxUIActionSimulator sim;
    for (wxWindow* w : wxTopLevelWindows) {
      if (w->IsShown()) sim.MouseMove(w->GetScreenPosition() + wxPoint(5, 5));
    }
    Settle();
    sim.Text("kim");
    Settle();
    // Tab to Cancel and Shift+Tab back: the password box now says how much
    // it holds.
    for (const char* step : {"\t", "s3cret", "\t", "back", "\t", "\t"}) {
      if (std::string(step) == "\t") {
        sim.Char(WXK_TAB);
      } else if (std::string(step) == "back") {
        sim.Char(WXK_TAB, wxMOD_SHIFT);
      } else {
        sim.Text(step);
      }
      Settle();
    }
    sim.Char(WXK_RETURN);
    Settle();
  });
  const plat::Credentials cred = plat::PromptCredentials("127.0.0.1:8080/game/zorvex/GameSet.asp");
  guard.Stop();
  EXPECT_TRUE(cred.ok);
  EXPECT_EQ(cred.user, "kim");
  EXPECT_EQ(cred.password, "s3cret");

  std::vector<std::string> texts;
  for (const std::string& t : said.Texts()) {
    if (texts.empty() || texts.back() != t) texts.push_back(t);
    EXPECT_EQ(t.find("s3cret"), std::string::npos) << "password said aloud";
  }
  const std::vector<std::string> expected = {
      "Sign in to the score server at 127.0.0.1. Type your user name and password, then press Enter.",
      "User name, edit, blank",
      "k",
      "i",
      "m",
      "Password, edit",
      "Cancel button: does not sign in",
      "Password, edit, 6 characters",
      "Cancel button: does not sign in",
      "OK button: signs in",
  };
  EXPECT_EQ(texts, expected);
}

}  // namespace
