/*
 * Names controls for screen readers, and reads the names back, through GTK and ATK functions found
 * by name in the running process. AccessibleOf leads from a wx window to its accessible object for
 * both public functions; a null along the way skips that step. Each lookup runs once and its
 * result, even null, is kept in a static.
 */
#include "score/Accessible.h"

#include <dlfcn.h>

#include <cstring>

#include <wx/window.h>

namespace {

// wx has already loaded GTK and ATK into the process; looking up the four
// functions we need at run time spares the build the GTK development
// headers and leaves other toolkits untouched (the calls become no-ops).
template <class F>
F Lookup(const char* name) {
  // The cast is unchecked: F must match the C function's real signature.
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

using GetAccessibleFn = void* (*)(void*);
using SetNameFn = void (*)(void*, const char*);
using GetNameFn = const char* (*)(void*);
using SetMnemonicWidgetFn = void (*)(void*, void*);
using TypeNameFn = const char* (*)(void*);

void* AccessibleOf(wxWindow* window) {
  static const auto getAccessible = Lookup<GetAccessibleFn>("gtk_widget_get_accessible");
  void* widget = window ? static_cast<void*>(window->GetHandle()) : nullptr;
  if (!widget || !getAccessible) return nullptr;
  return getAccessible(widget);
}

}  // namespace

// control must not be null, while label may be: then only the name is set.
void SetAccessibleLabel(wxWindow* label, wxWindow* control, const std::string& text) {
  control->SetName(wxString::FromUTF8(text.c_str()));
  static const auto setName = Lookup<SetNameFn>("atk_object_set_name");
  if (void* acc = AccessibleOf(control); acc && setName) setName(acc, text.c_str());

  static const auto setMnemonicWidget = Lookup<SetMnemonicWidgetFn>("gtk_label_set_mnemonic_widget");
  static const auto typeName = Lookup<TypeNameFn>("g_type_name_from_instance");
  void* labelWidget = label ? static_cast<void*>(label->GetHandle()) : nullptr;
  void* controlWidget = static_cast<void*>(control->GetHandle());
  if (labelWidget && controlWidget && setMnemonicWidget && typeName) {
    const char* type = typeName(labelWidget);
    // The GTK call accepts only a GtkLabel, so the widget's exact type name is compared first;
    // another type keeps just the name set above.
    if (type && std::strcmp(type, "GtkLabel") == 0) setMnemonicWidget(labelWidget, controlWidget);
  }
}

std::string AccessibleName(wxWindow* window) {
  static const auto getName = Lookup<GetNameFn>("atk_object_get_name");
  void* acc = AccessibleOf(window);
  if (!acc || !getName) return std::string();
  const char* name = getName(acc);
  return name ? std::string(name) : std::string();
}
