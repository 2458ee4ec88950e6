#include "platform/Accessible.h"

#include <windows.h>
// oleacc.h's ids defined here (initguid). Under the name IID_IAccessible,
// oleacc's import library holds only a jump to the DLL's export, and wx
// would take those bytes for the interface id: no screen reader's request
// would then reach the objects below.
#include <initguid.h>
// windows.h first: oleacc.h needs its types.
#include <oleacc.h>

#include <wx/access.h>
#include <wx/window.h>

#include "platform/windows/Utf16.h"

// wxMSW answers a screen reader's WM_GETOBJECT with the window's
// wxAccessible, and for whatever that leaves unanswered asks the standard
// object Windows makes for the control. So each window we describe gets one
// of its own that answers only what we set (name, role, description) and
// leaves the rest, such as a list's value and states, to Windows.

namespace {

class Described : public wxAccessible {
 public:
  explicit Described(wxWindow* window) : wxAccessible(window) {}

  wxAccStatus GetName(int childId, wxString* name) override {
    if (childId != wxACC_SELF || !m_hasName) return wxACC_NOT_IMPLEMENTED;
    *name = m_name;
    return wxACC_OK;
  }
  wxAccStatus GetRole(int childId, wxAccRole* role) override {
    if (childId != wxACC_SELF || !m_dialog) return wxACC_NOT_IMPLEMENTED;
    *role = wxROLE_SYSTEM_DIALOG;
    return wxACC_OK;
  }
  wxAccStatus GetDescription(int childId, wxString* description) override {
    if (childId != wxACC_SELF || !m_hasDescription) return wxACC_NOT_IMPLEMENTED;
    *description = m_description;
    return wxACC_OK;
  }

  void SetName(const std::string& name) {
    m_name = wxString::FromUTF8(name.c_str());
    m_hasName = true;
  }
  void SetDialog(const std::string& description) {
    m_dialog = true;
    m_description = wxString::FromUTF8(description.c_str());
    m_hasDescription = true;
  }

 private:
  wxString m_name;
  wxString m_description;
  bool m_hasName = false;
  bool m_hasDescription = false;
  bool m_dialog = false;
};

// The window's own object, made on first use (the window owns it).
Described* DescribedOf(wxWindow* window) {
  if (auto* described = dynamic_cast<Described*>(window->GetAccessible())) return described;
  auto* described = new Described(window);
  window->SetAccessible(described);
  return described;
}

// Asks the window for its name as a screen reader would, through MSAA.
std::string ReadName(wxWindow* window) {
  if (!window || !window->GetHWND()) return std::string();
  IAccessible* accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(static_cast<HWND>(window->GetHWND()), static_cast<DWORD>(OBJID_CLIENT),
                                        __uuidof(IAccessible), reinterpret_cast<void**>(&accessible))) ||
      !accessible)
    return std::string();
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR text = nullptr;
  const HRESULT result = accessible->get_accName(self, &text);
  accessible->Release();
  std::string out;
  if (SUCCEEDED(result) && text) out = plat::Narrow(text, SysStringLen(text));
  SysFreeString(text);
  return out;
}

}  // namespace

void SetAccessibleLabel(wxWindow* /*label*/, wxWindow* control, const std::string& text) {
  // Windows would take the name from the label before the control in the
  // tab order; saying it outright keeps it right whatever the layout.
  control->SetName(wxString::FromUTF8(text.c_str()));
  DescribedOf(control)->SetName(text);
}

void SetAccessibleName(wxWindow* window, const std::string& name) {
  window->SetName(wxString::FromUTF8(name.c_str()));
  DescribedOf(window)->SetName(name);
}

void SetDialogAccessible(wxWindow* dialog, const std::string& description) {
  DescribedOf(dialog)->SetDialog(description);
}

std::string AccessibleName(wxWindow* window) { return ReadName(window); }

// On Windows a drop-down list is one native control that takes the focus
// itself, and screen readers read its name and then its value, the
// current entry: naming it with the entry too would say the entry twice.
void SetListButtonName(wxWindow* list, const std::string& name, const std::string& /*entry*/) {
  if (list) DescribedOf(list)->SetName(name);
}

std::string ListButtonName(wxWindow* list) { return ReadName(list); }

void OnListFocus(wxWindow* list, std::function<void()> onFocus) {
  if (!list) return;
  list->Bind(wxEVT_SET_FOCUS, [onFocus = std::move(onFocus)](wxFocusEvent& event) {
    onFocus();
    event.Skip();
  });
}
