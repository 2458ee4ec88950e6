#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "platform/Accessible.h"
#include "platform/Clock.h"
#include "platform/Speech.h"
#include "score/DlgSendNet.h"
#include "tests/score/DialogDriver.h"

namespace {

using dlgtest::AriaBox;
using dlgtest::NameBox;
using dlgtest::Press;
using dlgtest::RunDialog;
using dlgtest::Settle;

class DlgSendNetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(plat::InitGui()); }

  // Brings the dialog up front with the pointer over it and the name box
  // focused, as a player starts typing.
  static void FocusNameBox(CDlgSendNet& d, wxUIActionSimulator& sim) {
    d.Raise();
    Settle(300);
    sim.MouseMove(d.GetScreenPosition() + wxPoint(5, 5));
    Settle();
    NameBox(d)->SetFocus();
    Settle();
  }
};

TEST_F(DlgSendNetTest, AreaListIsSecretThenCountriesInOrder) {
  const auto& list = CDlgSendNet::AriaList();
  ASSERT_EQ(list.size(), 195u);
  EXPECT_EQ(list[0], "Secret");
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  for (size_t i = 2; i < list.size(); ++i) EXPECT_LT(lower(list[i - 1]), lower(list[i])) << i;
  for (const char* kept : {"Greneda", "Kyrgyz", "Netherland", "NZ", "Saint kitts and Nevis", "Swiss", "UAE", "UK",
                           "USA", "Viet Nam", "Afghanistan", "Zimbabwe"})
    EXPECT_NE(std::find(list.begin(), list.end(), kept), list.end()) << kept;
}

TEST_F(DlgSendNetTest, PreselectsTheRememberedAreaAndSendReadsBack) {
  struct Case {
    const char* name;
    std::string aria;
    std::string shown;     // the list's selection when the dialog opens
    int choose;            // index the player picks, or -1 for none
    std::string sentAria;  // what "Send" hands back
  };
  const std::vector<Case> cases = {
      {"nothing remembered", "", "Secret", -1, "Secret"},       {"remembered country", "Japan", "Japan", -1, "Japan"},
      {"last entry", "Zimbabwe", "Zimbabwe", -1, "Zimbabwe"},   {"other letter case is unknown", "japan", "", -1, ""},
      {"player picks another", "Japan", "Japan", 2, "Albania"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CDlgSendNet dlg;
    dlg.m_strName = "Taro";
    dlg.m_strAria = tc.aria;
    std::string shownName, shownAria;
    const int result = RunDialog(dlg, [&](CDlgSendNet& d) {
      shownName = NameBox(d)->GetValue().utf8_string();
      shownAria = AriaBox(d)->GetStringSelection().utf8_string();
      NameBox(d)->ChangeValue(wxString::FromUTF8("Hanako 花子"));
      if (tc.choose >= 0) AriaBox(d)->SetSelection(tc.choose);
      Press(d, wxID_OK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(shownName, "Taro");
    EXPECT_EQ(shownAria, tc.shown);
    EXPECT_EQ(dlg.m_strName, "Hanako 花子");
    EXPECT_EQ(dlg.m_strAria, tc.sentAria);
  }
}

TEST_F(DlgSendNetTest, CloseLeavesTheCallersValues) {
  for (int id : {static_cast<int>(wxID_CANCEL), -1}) {
    SCOPED_TRACE(id == wxID_CANCEL ? "Close button" : "close box");
    CDlgSendNet dlg;
    dlg.m_strName = "Taro";
    dlg.m_strAria = "Japan";
    const int result = RunDialog(dlg, [id](CDlgSendNet& d) {
      NameBox(d)->ChangeValue("Someone else");
      AriaBox(d)->SetSelection(5);
      if (id == wxID_CANCEL) {
        Press(d, wxID_CANCEL);
      } else {
        d.Close();
      }
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dlg.m_strName, "Taro");
    EXPECT_EQ(dlg.m_strAria, "Japan");
  }
}

// A remembered name that is not UTF-8 (a profile another program wrote)
// opens readable, and "Send" without a change never stores a blank name.
TEST_F(DlgSendNetTest, ForeignRememberedNameOpensReadableAndIsNeverBlanked) {
  struct Case {
    const char* name;
    std::string remembered, shown;
  };
  const std::vector<Case> cases = {
      {"Latin-1", "Zo\xEB M\xFCller", "Zo\xC3\xAB M\xC3\xBCller"},
      {"Shift-JIS", "\x91\xBE\x98\x59", "\xC2\x91\xC2\xBE\xC2\x98Y"},
      {"cut in the middle of a character", "Taro \xE5\xA4", "Taro \xC3\xA5\xC2\xA4"},
      {"valid UTF-8 stays as it is", "太郎", "太郎"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CDlgSendNet dlg;
    dlg.m_strName = tc.remembered;
    std::string shown;
    const int result = RunDialog(dlg, [&](CDlgSendNet& d) {
      shown = NameBox(d)->GetValue().utf8_string();
      Press(d, wxID_OK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(shown, tc.shown);
    EXPECT_EQ(dlg.m_strName, tc.shown);
  }
}

TEST_F(DlgSendNetTest, LooksAsDesignedAndSpeaksItsLabels) {
  CDlgSendNet dlg;
  RunDialog(dlg, [](CDlgSendNet& d) {
    EXPECT_EQ(d.GetTitle(), "Do you register a record with a net?");
    // Tab walks the controls in the order they were made.
    std::vector<std::string> order;
    for (wxWindow* w : d.GetChildren()) order.push_back(w->GetLabel().utf8_string());
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order[0], "Your Name");
    EXPECT_EQ(d.GetChildren()[1], NameBox(d));
    EXPECT_EQ(order[2], "Aria");
    EXPECT_EQ(d.GetChildren()[3], AriaBox(d));
    EXPECT_EQ(order[4], "Send");
    EXPECT_EQ(order[5], "Close");
    EXPECT_EQ(d.GetDefaultItem(), d.FindWindow(wxID_OK));
    EXPECT_EQ(wxWindow::FindFocus(), NameBox(d));

    const wxColour black(0, 0, 0);
    EXPECT_EQ(d.GetBackgroundColour(), black);
    auto luma = [](const wxColour& c) { return (299 * c.Red() + 587 * c.Green() + 114 * c.Blue()) / 1000; };
    for (wxWindow* w : d.GetChildren()) {
      EXPECT_EQ(w->GetFont().GetPointSize(), 22) << w->GetLabel();
      if (dynamic_cast<wxStaticText*>(w)) {
        EXPECT_EQ(w->GetBackgroundColour(), black);
        EXPECT_GE(luma(w->GetForegroundColour()), 128) << "label unreadable on black";
      }
    }
    EXPECT_NE(NameBox(d)->GetBackgroundColour(), black);
    EXPECT_EQ(AriaBox(d)->GetCount(), 195u);

    EXPECT_EQ(AccessibleName(NameBox(d)), "Your Name");
    EXPECT_EQ(AccessibleName(AriaBox(d)), "Aria");
    Press(d, wxID_CANCEL);
  });
}

// The real keyboard, through the X server: type, Tab, Enter and Escape.
TEST_F(DlgSendNetTest, WorksWithTheKeyboardAlone) {
  struct Case {
    const char* name;
    int tabs;  // Tab presses after typing: 0 name box, 1 list, 2 Send, 3 Close
    std::vector<int> keys;
    int result;
    std::string aria;
  };
  const std::vector<Case> cases = {
      {"Enter in the name box sends", 0, {WXK_RETURN}, IDOK, "Japan"},
      {"Down on the list picks the next area, Enter sends", 1, {WXK_DOWN, WXK_RETURN}, IDOK, "Jordan"},
      {"Enter on Send sends", 2, {WXK_RETURN}, IDOK, "Japan"},
      {"Enter on Close closes", 3, {WXK_RETURN}, IDCANCEL, ""},
      {"Escape closes", 0, {WXK_ESCAPE}, IDCANCEL, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CDlgSendNet dlg;
    dlg.m_strAria = "Japan";
    std::vector<wxWindow*> focus;
    const int result = RunDialog(dlg, [&](CDlgSendNet& d) {
      wxUIActionSimulator sim;
      FocusNameBox(d, sim);
      sim.Text("kim");
      Settle();
      for (int i = 0; i < tc.tabs; ++i) {
        sim.Char(WXK_TAB);
        Settle();
      }
      focus.push_back(wxWindow::FindFocus());
      for (int key : tc.keys) {
        sim.Char(key);
        Settle();
      }
    });
    EXPECT_EQ(result, tc.result);
    wxWindow* const expected[] = {dlg.FindWindow(CDlgSendNet::IDC_EDIT_NAME),
                                  dlg.FindWindow(CDlgSendNet::IDC_COMBO_ARIA), dlg.FindWindow(wxID_OK),
                                  dlg.FindWindow(wxID_CANCEL)};
    ASSERT_EQ(focus.size(), 1u);
    // wx cannot see the focus inside the list's own button; the Down key
    // landing on the list shows it there.
    if (tc.tabs != 1) {
      EXPECT_EQ(focus[0], expected[tc.tabs]);
    }
    if (tc.result == IDOK) {
      EXPECT_EQ(dlg.m_strName, "kim");
      EXPECT_EQ(dlg.m_strAria, tc.aria);
    } else {
      EXPECT_EQ(dlg.m_strName, "");
      EXPECT_EQ(dlg.m_strAria, "Japan");
    }
  }
}

}  // namespace

namespace {

// Consecutive repeats folded: the toolkit may hand the focus to the same
// control twice while the window comes up.
std::vector<std::string> Folded(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    if (out.empty() || out.back() != t) out.push_back(t);
  }
  return out;
}

// A walk through the dialog with the real keyboard, as a blind player
// would: what is said, in order, and what a screen reader would be told.
TEST_F(DlgSendNetTest, SpeaksItselfWithoutAScreenReader) {
  for (bool screenReader : {false, true}) {
    SCOPED_TRACE(screenReader ? "screen reader running" : "no screen reader");
    speech::SpeechCapture capture(screenReader);
    CDlgSendNet dlg;
    dlg.m_strName = "Taro";
    dlg.m_strAria = "Japan";
    std::vector<std::string> buttonNames;
    const int result = RunDialog(dlg, [&](CDlgSendNet& d) {
      wxUIActionSimulator sim;
      FocusNameBox(d, sim);
      buttonNames.push_back(ListButtonName(AriaBox(d)));
      sim.Text("o k");  // each character is said as it is typed
      Settle();
      for (int key : {WXK_TAB, WXK_DOWN, WXK_TAB, WXK_TAB}) {
        sim.Char(key);
        Settle();
      }
      buttonNames.push_back(ListButtonName(AriaBox(d)));
      sim.Char(WXK_ESCAPE);
      Settle();
    });
    EXPECT_EQ(result, IDCANCEL);
    // A screen reader finds the list by its name and hears the area. On
    // Windows the list is one control whose entry the reader adds itself.
#ifdef _WIN32
    EXPECT_EQ(buttonNames, (std::vector<std::string>{"Aria", "Aria"}));
#else
    EXPECT_EQ(buttonNames, (std::vector<std::string>{"Aria, Japan", "Aria, Jordan"}));
#endif
    const std::vector<std::string> expected =
        screenReader ? std::vector<std::string>{}
                     : std::vector<std::string>{
                           "Register your score on the net? Type your name and choose your area, then Send. "
                           "Close registers nothing.",
                           "Your Name, edit, Taro",
                           "o",
                           "space",
                           "k",
                           "Aria, list, Japan. Type the first letters of an area to jump to it; Up and Down, "
                           "Page Up and Page Down, Home and End move.",
                           "Jordan",
                           "Send button: registers your score under this name and area.",
                           "Close button: closes without registering.",
                       };
    EXPECT_EQ(Folded(capture.Texts()), expected);
  }
}

}  // namespace

namespace {

// The area list by keyboard alone: each key, where the list lands and what
// is said. The type-ahead pause runs on the tick clock, so the test sets it.
TEST_F(DlgSendNetTest, AreaListAnswersLettersAndSaysWhereItLands) {
  struct Step {
    int key;
    int modifiers;
    DWORD pauseMs;  // on the tick clock before the key
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string lands;
    std::vector<std::string> said;
  };
  const std::string hint =
      "Type the first letters of an area to jump to it; Up and Down, Page Up and Page Down, Home and End move.";
  const std::vector<Case> cases = {
      {"two letters typed quickly", {{'u', 0, 0}, {'k', 0, 300}}, "UK", {"UAE", "UK"}},
      {"a pause between them starts afresh", {{'u', 0, 0}, {'k', 0, 1500}}, "Kazakhstan", {"UAE", "Kazakhstan"}},
      {"the same letter steps on, round to the first", {{'j', 0, 0}, {'j', 0, 200}}, "Jamaica", {"Jordan", "Jamaica"}},
      {"Home and End", {{WXK_END, 0, 0}, {WXK_HOME, 0, 0}}, "Secret", {"Zimbabwe", "Secret"}},
      {"Alt+Down keeps the drop-down closed: Down still moves the list",
       {{WXK_DOWN, wxMOD_ALT, 0}, {WXK_DOWN, 0, 0}},
       "Jordan",
       {hint, "Jordan"}},
      {"Space keeps it closed too", {{WXK_SPACE, 0, 0}, {WXK_DOWN, 0, 0}}, "Jordan", {"Jordan"}},
  };
  for (bool screenReader : {false, true}) {
    for (const Case& tc : cases) {
      SCOPED_TRACE(std::string(tc.what) + (screenReader ? ", screen reader running" : ""));
      plat::ScopedVirtualClock clock;
      speech::SpeechCapture capture(screenReader);
      CDlgSendNet dlg;
      dlg.m_strAria = "Japan";
      std::string lands;
      std::vector<std::string> said;
      RunDialog(dlg, [&](CDlgSendNet& d) {
        wxUIActionSimulator sim;
        FocusNameBox(d, sim);
        sim.Char(WXK_TAB);
        Settle();
        capture.Clear();
        for (const Step& step : tc.steps) {
          clock.clock.Advance(step.pauseMs);
          sim.Char(step.key, step.modifiers);
          Settle();
        }
        lands = AriaBox(d)->GetStringSelection().utf8_string();
        said = Folded(capture.Texts());
        sim.Char(WXK_ESCAPE);
        Settle();
      });
      EXPECT_EQ(lands, tc.lands);
      EXPECT_EQ(said, screenReader ? std::vector<std::string>{} : tc.said);
    }
  }
}

}  // namespace
