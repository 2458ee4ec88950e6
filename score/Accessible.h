// Accessible names for screen readers. wxWidgets has no call for them on
// GTK, so these talk to the toolkit's accessibility objects directly.
#pragma once

#include <string>

class wxWindow;

// Gives control the accessible name text and, where the toolkit supports it,
// makes label its label (so a screen reader reads both together).
void SetAccessibleLabel(wxWindow* label, wxWindow* control, const std::string& text);

// The accessible name a screen reader would read for window, or "" when the
// toolkit offers none.
std::string AccessibleName(wxWindow* window);
