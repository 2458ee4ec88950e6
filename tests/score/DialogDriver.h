// Drives the registration dialog the way a player would: runs it modally,
// acts once it is up, reads and changes its boxes and presses its buttons.
// Shared by the dialog's own tests and the whole-registration tests.
#pragma once

#include <functional>
#include <string>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <gtest/gtest.h>

#include "score/DlgSendNet.h"

namespace dlgtest {

inline wxTextCtrl* NameBox(CDlgSendNet& d) {
  return dynamic_cast<wxTextCtrl*>(d.FindWindow(CDlgSendNet::IDC_EDIT_NAME));
}

inline wxChoice* AriaBox(CDlgSendNet& d) { return dynamic_cast<wxChoice*>(d.FindWindow(CDlgSendNet::IDC_COMBO_ARIA)); }

// A click on the button with this id, delivered as the toolkit would.
inline void Press(CDlgSendNet& d, int id) {
  wxWindow* button = d.FindWindow(id);
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

// Lets the toolkit deliver what is pending (timers included) for ms.
inline void Settle(int ms = 150) {
  const wxLongLong until = wxGetLocalTimeMillis() + ms;
  while (wxGetLocalTimeMillis() < until) {
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
}

// Runs the dialog modally and, once it is up, calls act. Whatever happens,
// the dialog is closed after guardMs (ten seconds unless act itself waits
// longer on purpose) so a broken test cannot hang the run.
inline int RunDialog(CDlgSendNet& dlg, std::function<void(CDlgSendNet&)> act, int guardMs = 10000) {
  wxTimer guard;
  guard.Bind(wxEVT_TIMER, [&dlg](wxTimerEvent&) {
    ADD_FAILURE() << "dialog still open";
    dlg.EndModal(wxID_CANCEL);
  });
  guard.StartOnce(guardMs);
  dlg.CallAfter([&dlg, act] { act(dlg); });
  const int result = dlg.DoModal();
  guard.Stop();
  return result;
}

}  // namespace dlgtest
