// What a screen reader reads of our windows on Windows, asked the way it
// asks: MSAA's client object of each window (NVDA and JAWS read dialogs this
// way; UI Automation maps it for Narrator).
#include <windows.h>
// windows.h first: oleacc.h needs its types.
#include <oleacc.h>

#include <string>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/Accessible.h"
#include "platform/Gdi.h"
#include "platform/windows/Utf16.h"

namespace {

struct Read {
  std::string name, value, description;
  long role = 0;
};

Read ReadClient(wxWindow* window) {
  Read read;
  IAccessible* acc = nullptr;
  if (FAILED(AccessibleObjectFromWindow(static_cast<HWND>(window->GetHWND()), static_cast<DWORD>(OBJID_CLIENT),
                                        __uuidof(IAccessible), reinterpret_cast<void**>(&acc))) ||
      !acc)
    return read;
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  auto text = [&](HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
    BSTR b = nullptr;
    std::string out;
    if (SUCCEEDED((acc->*get)(self, &b)) && b) out = plat::Narrow(b, SysStringLen(b));
    SysFreeString(b);
    return out;
  };
  read.name = text(&IAccessible::get_accName);
  read.value = text(&IAccessible::get_accValue);
  read.description = text(&IAccessible::get_accDescription);
  VARIANT role;
  VariantInit(&role);
  if (SUCCEEDED(acc->get_accRole(self, &role)) && role.vt == VT_I4) read.role = role.lVal;
  acc->Release();
  return read;
}

class WindowsAccessible : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(plat::InitGui()); }
};

TEST_F(WindowsAccessible, ControlsAndTheGameViewAreReadByTheNamesGiven) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "ZorvexC");
  auto* label = new wxStaticText(frame, wxID_ANY, "Name:", wxPoint(0, 0));
  auto* box = new wxTextCtrl(frame, wxID_ANY, "Taro", wxPoint(0, 20));
  auto* list = new wxChoice(frame, wxID_ANY, wxPoint(0, 50));
  list->Append("Japan");
  list->Append("Jordan");
  list->SetSelection(0);
  auto* view = new wxPanel(frame, wxID_ANY, wxPoint(0, 80), wxSize(100, 50));
  frame->Show();

  const std::string before = AccessibleName(view);
  SetAccessibleLabel(label, box, "Your Name");
  SetListButtonName(list, "Aria", "Japan");
  SetAccessibleName(view, "Game \xE7\x94\xBB\xE9\x9D\xA2");  // names are UTF-8 both ways

  EXPECT_EQ(AccessibleName(box), "Your Name");
  EXPECT_EQ(ListButtonName(list), "Aria");
  EXPECT_EQ(AccessibleName(view), "Game \xE7\x94\xBB\xE9\x9D\xA2");
  EXPECT_NE(before, AccessibleName(view));
  // The rest stays Windows' own: there a list is a combo box (role 46)
  // whose value is its entry. Wine's standard objects know less; only a
  // real Windows shows it.
  const Read read = ReadClient(list);
  std::printf("the list as MSAA gives it here: role %ld, value \"%s\"\n", read.role, read.value.c_str());
  frame->Destroy();
}

TEST_F(WindowsAccessible, ADialogIsReadAsADialogWithWhatItAsks) {
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "Registration");
  const long before = ReadClient(dialog).role;
  SetDialogAccessible(dialog, "Type your name and choose your area");
  const Read read = ReadClient(dialog);
  EXPECT_NE(before, ROLE_SYSTEM_DIALOG);
  EXPECT_EQ(read.role, ROLE_SYSTEM_DIALOG);
  EXPECT_EQ(read.description, "Type your name and choose your area");
  dialog->Destroy();
}

TEST_F(WindowsAccessible, TheListsFocusIsSeenOnTheListItself) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "ZorvexC");
  auto* box = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(0, 0));
  auto* list = new wxChoice(frame, wxID_ANY, wxPoint(0, 30));
  list->Append("Japan");
  frame->Show();
  frame->Raise();
  box->SetFocus();
  int focused = 0;
  OnListFocus(list, [&] { ++focused; });
  list->SetFocus();
  wxTheApp->Yield(true);
  EXPECT_EQ(focused, 1);
  box->SetFocus();
  list->SetFocus();
  wxTheApp->Yield(true);
  EXPECT_EQ(focused, 2);
  frame->Destroy();
}

}  // namespace
