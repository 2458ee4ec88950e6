// The dialog that asks whether to register a score on the net: the
// player's name and area, "Send" or "Close".
#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Voicing.h"
#include "platform/WinTypes.h"
#include "score/TypeAhead.h"

class wxButton;
class wxChoice;
class wxCommandEvent;
class wxKeyEvent;
class wxTextCtrl;

class CDlgSendNet : public wxDialog {
 public:
  static constexpr int IDC_COMBO_ARIA = 1001;
  static constexpr int IDC_EDIT_NAME = 1002;

  explicit CDlgSendNet(wxWindow* parent = nullptr);
  ~CDlgSendNet() override;

  // Shows the dialog with m_strName and m_strAria as set by the caller.
  // Returns IDOK after "Send" (the members then hold what the player chose)
  // or IDCANCEL after "Close", Escape or the window's close box (the
  // members keep the caller's values).
  int DoModal();

  std::string m_strName;
  std::string m_strAria;

  // The areas of the list in their order: "Secret", then the countries.
  static const std::vector<std::string>& AriaList();

 private:
  void OnInitDialog();
  void CreateControls();
  void OnOK(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnAriaChanged(wxCommandEvent& event);
  // A key that the list takes itself; false lets it go on as usual.
  bool OnListKey(const wxKeyEvent& event);
  void SelectAria(int index);
  void SetUpVoice();
  std::string AriaText() const;

  CBrush m_brush;
  wxChoice* m_comboAria = nullptr;
  wxTextCtrl* m_editName = nullptr;
  wxButton* m_btnSend = nullptr;
  wxButton* m_btnClose = nullptr;
  // Speaks the dialog when no screen reader runs.
  plat::SelfVoicing m_voice;
  // wx does not see the keyboard focus on the list's inner button; the
  // dialog follows it from the controls' own focus events.
  bool m_bListFocus = false;
  TypeAhead m_typeAhead;
};
