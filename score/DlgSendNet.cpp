#include "score/DlgSendNet.h"

#include <cctype>
#include <cstdlib>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/fontenum.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "aria/AriaList.h"
#include "platform/Accessible.h"
#include "platform/Clock.h"
#include "platform/Translate.h"
#include "score/Utf8Text.h"

namespace {

constexpr char kCaption[] = ZC_TR_NOOP("Do you register a record with a net?");
constexpr int kFontPoints = 22;
// What the dialog asks: said when it opens without a screen reader, and
// its description for one.
constexpr char kPurpose[] = ZC_TR_NOOP(
    "Register your score on the net? Type your name and choose your area, then Send. Close registers nothing.");
// Every key the area list answers, said when it gets the focus.
constexpr char kListKeys[] = ZC_TR_NOOP(
    "Type the first letters of an area to jump to it; Up and Down, Page Up and Page Down, Home and End move.");

// The dialog's face, and the Japanese Gothic face Linux desktops carry in its
// place (same role: a plain UI face with the Japanese glyphs).
wxString DialogFace() {
  for (const char* face : {"MS UI Gothic", "IPAGothic", "IPA Gothic"}) {
    if (wxFontEnumerator::IsValidFacename(face)) return face;
  }
  return wxString();
}

// The labels sit on the black background. Where the desktop's own label
// colour is dark they would vanish, so they are drawn in white then.
wxColour ReadableOn(const wxColour& background, const wxColour& text) {
  auto luma = [](const wxColour& c) { return (299 * c.Red() + 587 * c.Green() + 114 * c.Blue()) / 1000; };
  if (std::abs(luma(text) - luma(background)) >= 128) return text;
  return luma(background) < 128 ? *wxWHITE : *wxBLACK;
}

}  // namespace

const std::vector<std::string>& CDlgSendNet::AriaList() { return ::AriaList(); }

CDlgSendNet::CDlgSendNet(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(plat::Tr(kCaption).c_str()), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {}

CDlgSendNet::~CDlgSendNet() = default;

int CDlgSendNet::DoModal() {
  OnInitDialog();
  return ShowModal() == wxID_OK ? IDOK : IDCANCEL;
}

void CDlgSendNet::OnInitDialog() {
  if (!m_editName) CreateControls();
  // A remembered name this program did not write may not be UTF-8; shown
  // as it would be blank, and "Send" would then store the blank over it.
  const std::string name = Utf8Lenient(m_strName);
  m_editName->ChangeValue(wxString::FromUTF8(name.data(), name.size()));

  // No remembered area yet: offer "Secret". A remembered one that is not in
  // the list (other spelling or case) leaves the choice to the player.
  int selection = wxNOT_FOUND;
  if (m_strAria.empty()) {
    selection = 0;
  } else {
    const auto& list = AriaList();
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == m_strAria) {
        selection = static_cast<int>(i);
        break;
      }
    }
  }
  m_comboAria->SetSelection(selection);
  SetListButtonName(m_comboAria, plat::Tr("Aria"), AriaText());

  m_voice.Refresh();
  m_voice.Say(plat::Tr(kPurpose));
  m_editName->SetFocus();
}

std::string CDlgSendNet::AriaText() const { return m_comboAria->GetStringSelection().utf8_string(); }

void CDlgSendNet::SetUpVoice() {
  m_voice.OnFocus(m_editName, [this] {
    return plat::FocusText(plat::Tr("Your Name, edit"), m_editName->GetValue().utf8_string());
  });
  m_voice.EchoTyping(m_editName);
  // The list's focus is on its inner button, which wx does not see.
  OnListFocus(m_comboAria, [this] {
    m_bListFocus = true;
    m_typeAhead.Reset();
    const std::string aria = AriaText();
    m_voice.Say(
        plat::Tr("Aria, list") + ", " + (aria.empty() ? plat::Tr("none chosen") : aria) + ". " + plat::Tr(kListKeys),
        speech::Priority::kText);
  });
  for (wxWindow* other :
       {static_cast<wxWindow*>(m_editName), static_cast<wxWindow*>(m_btnSend), static_cast<wxWindow*>(m_btnClose)}) {
    other->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
      m_bListFocus = false;
      event.Skip();
    });
  }
  m_voice.OnFocus(m_btnSend, [] { return plat::Tr("Send button: registers your score under this name and area."); });
  m_voice.OnFocus(m_btnClose, [] { return plat::Tr("Close button: closes without registering."); });
}

void CDlgSendNet::OnAriaChanged(wxCommandEvent& event) {
  const std::string aria = AriaText();
  SetListButtonName(m_comboAria, plat::Tr("Aria"), aria);
  m_voice.Say(aria, speech::Priority::kText);
  event.Skip();
}

void CDlgSendNet::CreateControls() {
  m_brush.CreateSolidBrush(RGB(0, 0, 0));
  const wxColour black(GetRValue(m_brush.m_color), GetGValue(m_brush.m_color), GetBValue(m_brush.m_color));
  SetBackgroundColour(black);

  wxFont font(wxFontInfo(kFontPoints).FaceName(DialogFace()));
  SetFont(font);

  // Created in the order Tab walks them.
  auto* labelName = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(plat::Tr("Your Name").c_str()));
  m_editName = new wxTextCtrl(this, IDC_EDIT_NAME, wxEmptyString);
  auto* labelAria = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(plat::Tr("Aria").c_str()));
  wxArrayString entries;
  for (const std::string& aria : AriaList()) entries.Add(wxString::FromUTF8(aria.c_str()));
  m_comboAria = new wxChoice(this, IDC_COMBO_ARIA, wxDefaultPosition, wxDefaultSize, entries);
  m_btnSend = new wxButton(this, wxID_OK, wxString::FromUTF8(plat::Tr("Send").c_str()));
  m_btnClose = new wxButton(this, wxID_CANCEL, wxString::FromUTF8(plat::Tr("Close").c_str()));

  for (wxWindow* w :
       {static_cast<wxWindow*>(labelName), static_cast<wxWindow*>(m_editName), static_cast<wxWindow*>(labelAria),
        static_cast<wxWindow*>(m_comboAria), static_cast<wxWindow*>(m_btnSend), static_cast<wxWindow*>(m_btnClose)}) {
    w->SetFont(font);
  }
  for (wxStaticText* label : {labelName, labelAria}) {
    label->SetBackgroundColour(black);
    label->SetForegroundColour(ReadableOn(black, label->GetForegroundColour()));
  }
  m_btnSend->SetDefault();
  SetAffirmativeId(wxID_OK);
  SetEscapeId(wxID_CANCEL);

  SetDialogAccessible(this, plat::Tr(kPurpose));
  SetAccessibleLabel(labelName, m_editName, plat::Tr("Your Name"));
  SetAccessibleLabel(labelAria, m_comboAria, plat::Tr("Aria"));

  // The classic layout in dialog units, measured in this dialog's own font.
  m_editName->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(132, 0)).x, -1));
  m_comboAria->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(133, 0)).x, -1));
  const wxSize button = ConvertDialogToPixels(wxSize(50, 14));
  m_btnSend->SetMinSize(button);
  m_btnClose->SetMinSize(button);
  const int gap = ConvertDialogToPixels(wxSize(7, 0)).x;

  auto* grid = new wxFlexGridSizer(2, gap, gap);
  grid->Add(labelName, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(m_editName, 1, wxEXPAND);
  grid->Add(labelAria, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(m_comboAria, 1, wxEXPAND);
  grid->AddGrowableCol(1);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(m_btnSend);
  buttons->AddSpacer(ConvertDialogToPixels(wxSize(32, 0)).x);
  buttons->Add(m_btnClose);

  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxEXPAND | wxALL, gap);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  SetSizerAndFit(top);
  SetMinClientSize(ConvertDialogToPixels(wxSize(194, 98)));
  Fit();
  Centre();

  Bind(wxEVT_BUTTON, &CDlgSendNet::OnOK, this, wxID_OK);
  Bind(wxEVT_CHAR_HOOK, &CDlgSendNet::OnCharHook, this);
  m_comboAria->Bind(wxEVT_CHOICE, &CDlgSendNet::OnAriaChanged, this);
  SetUpVoice();
}

void CDlgSendNet::OnOK(wxCommandEvent&) {
  m_strName = m_editName->GetValue().utf8_string();
  m_strAria = m_comboAria->GetStringSelection().utf8_string();
  EndModal(wxID_OK);
}

void CDlgSendNet::SelectAria(int index) {
  m_comboAria->SetSelection(index);
  const std::string aria = AriaText();
  SetListButtonName(m_comboAria, plat::Tr("Aria"), aria);
  m_voice.Say(aria, speech::Priority::kText);
}

bool CDlgSendNet::OnListKey(const wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  // The drop-down would show the same entries again, and its moves change
  // nothing until one is picked, so nothing would be said while the player
  // walks it. The list itself answers every key that the drop-down would,
  // so from the keyboard it stays closed (a click still opens it).
  const bool opens = ((key == WXK_DOWN || key == WXK_UP) && event.AltDown()) || key == WXK_F4;
  if (opens) {
    m_voice.Say(plat::Tr(kListKeys), speech::Priority::kText);
    return true;
  }
  if (event.ControlDown() || event.AltDown() || event.MetaDown()) return false;
  const wxChar ch = event.GetUnicodeKey();
  if (ch == ' ') return true;  // Space would open the drop-down as well
  if (ch == WXK_NONE || ch > 0x7F || !std::isalnum(static_cast<int>(ch))) return false;
  const int found = m_typeAhead.Type(static_cast<char>(ch), GetTickCount(), m_comboAria->GetSelection(), AriaList());
  if (found >= 0 && found != m_comboAria->GetSelection()) SelectAria(found);
  return true;
}

void CDlgSendNet::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (m_bListFocus && OnListKey(event)) return;
  const bool enter = key == WXK_RETURN || key == WXK_NUMPAD_ENTER;
  if (enter && !event.HasAnyModifiers()) {
    // Enter sends from the name box and the list alike; a focused button
    // answers Enter itself, so Enter on "Close" closes.
    wxWindow* focus = wxWindow::FindFocus();
    if (focus == m_btnSend || focus == m_btnClose) {
      event.Skip();
      return;
    }
    wxCommandEvent send(wxEVT_BUTTON, wxID_OK);
    send.SetEventObject(m_btnSend);
    ProcessWindowEvent(send);
    return;
  }
  if (key == WXK_ESCAPE) {
    EndModal(wxID_CANCEL);
    return;
  }
  event.Skip();
}
