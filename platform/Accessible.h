// Accessible names for screen readers. wxWidgets has no call for them on
// GTK, so these talk to the toolkit's accessibility objects directly.
#pragma once

#include <functional>
#include <string>

class wxWindow;

// Gives control the accessible name text and, where the toolkit supports it,
// makes label its label (so a screen reader reads both together).
void SetAccessibleLabel(wxWindow* label, wxWindow* control, const std::string& text);

// Names a window that has no label of its own (the game's view).
void SetAccessibleName(wxWindow* window, const std::string& name);

// Shows a top-level window to screen readers as a dialog whose description
// is the given text (what the dialog asks of the player), so that they read
// it when the dialog opens; toolkits expose a plain window as a frame and
// read only its title and focused control.
void SetDialogAccessible(wxWindow* dialog, const std::string& description);

// The accessible name a screen reader would read for window, or "" when the
// toolkit offers none.
std::string AccessibleName(wxWindow* window);

// A drop-down list (wxChoice) is a GTK combo box whose keyboard focus sits on
// a button inside it: wx sees neither that focus nor the button. These reach
// the button.
//
// Names the list's button for a screen reader: name, then the current entry
// ("Aria, Japan"). Call again when the entry changes.
void SetListButtonName(wxWindow* list, const std::string& name, const std::string& entry);
// The accessible name of the list's button, "" when there is none.
std::string ListButtonName(wxWindow* list);
// Calls onFocus each time the list's button gets the keyboard focus.
void OnListFocus(wxWindow* list, std::function<void()> onFocus);
