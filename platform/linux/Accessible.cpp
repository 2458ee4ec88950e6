/*
 * Gives controls, dialogs and combo-box lists the names, roles and descriptions that screen
 * readers announce, by calling GTK and ATK through functions looked up by name in the running
 * process. Each function keeps the entry points it needs in local statics, so a lookup happens
 * once, and skips the step whose entry point or widget is absent. Ordinary windows are reached
 * through AccessibleOf. Lists go through ListButton instead, which digs out the toggle button
 * inside the native combo box, and the name and the focus handler are attached to that button.
 */
#include "platform/Accessible.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include <wx/window.h>

namespace {

// wx has already loaded GTK and ATK into the process; looking up the four
// functions we need at run time spares the build the GTK development
// headers and leaves other toolkits untouched (the calls become no-ops).
template <class F>
F Lookup(const char* name) {
  // Null when no loaded library exports the name, so callers test the pointer before use. Nothing
  // checks F against the real C signature: the two have to be kept equal by hand.
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

using GetAccessibleFn = void* (*)(void*);
using SetNameFn = void (*)(void*, const char*);
using GetNameFn = const char* (*)(void*);
using SetRoleFn = void (*)(void*, int);
using RoleForNameFn = int (*)(const char*);
using SetMnemonicWidgetFn = void (*)(void*, void*);
using TypeNameFn = const char* (*)(void*);
using Callback = void (*)(void*, void*);
using ForallFn = void (*)(void*, Callback, void*);
using TypeFromNameFn = unsigned long (*)(const char*);
using IsAFn = int (*)(void*, unsigned long);
using DestroyFn = void (*)(void*, void*);
using ConnectFn = unsigned long (*)(void*, const char*, void (*)(), void*, DestroyFn, int);

// Null for a null window, for one without a native widget yet, and where GTK is absent. The result
// is borrowed from the widget, so nobody here releases it.
void* AccessibleOf(wxWindow* window) {
  static const auto getAccessible = Lookup<GetAccessibleFn>("gtk_widget_get_accessible");
  void* widget = window ? static_cast<void*>(window->GetHandle()) : nullptr;
  if (!widget || !getAccessible) return nullptr;
  return getAccessible(widget);
}

// The toggle button inside a GTK combo box, found among its internal
// children (GTK keeps it inside a box of its own).
void* FindToggleButton(void* widget) {
  // forall also visits a container's internal children, which gtk_container_foreach would leave
  // out.
  static const auto forall = Lookup<ForallFn>("gtk_container_forall");
  static const auto typeFromName = Lookup<TypeFromNameFn>("g_type_from_name");
  static const auto isA = Lookup<IsAFn>("g_type_check_instance_is_a");
  static const auto typeName = Lookup<TypeNameFn>("g_type_name_from_instance");
  if (!widget || !forall || !typeFromName || !isA || !typeName) return nullptr;
  // Zero until GTK has registered the type; there is then nothing to compare the widget against.
  const unsigned long container = typeFromName("GtkContainer");
  if (!container || !isA(widget, container)) return nullptr;
  void* found = nullptr;
  // One level at a time: the button is a few levels down at most.
  std::vector<void*> level{widget};
  // Depth 0 examines the children of widget and depth 3 those four levels down. With widget, box,
  // button nested in that order, the button turns up at depth 1. The widget itself is never
  // tested.
  for (int depth = 0; depth < 4 && !found && !level.empty(); ++depth) {
    std::vector<void*> next;
    // The callback has to convert to a plain C function pointer and so cannot capture; the vector
    // reaches it through the data pointer. Both live on the stack, which is enough because forall
    // returns only after the last child.
    struct Walk {
      std::vector<void*>* next;
    } walk{&next};
    for (void* w : level) {
      // Leaf widgets are no containers and must not be passed to forall.
      if (!isA(w, container)) continue;
      forall(
          w, [](void* child, void* data) { static_cast<Walk*>(data)->next->push_back(child); }, &walk);
    }
    for (void* w : next) {
      const char* type = typeName(w);
      // Compares the exact type name, so a class derived from GtkToggleButton, such as
      // GtkCheckButton, does not match.
      if (type && std::strcmp(type, "GtkToggleButton") == 0) {
        found = w;
        break;
      }
    }
    level = std::move(next);
  }
  return found;
}

void* ListButton(wxWindow* list) { return list ? FindToggleButton(static_cast<void*>(list->GetHandle())) : nullptr; }

}  // namespace

// The label may be null, the control may not. Besides naming the control, this ties the label to
// it, so that GTK knows which widget the text describes.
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
    // The GTK call accepts nothing but a GtkLabel, and a window's native widget may be of another
    // type.
    if (type && std::strcmp(type, "GtkLabel") == 0) setMnemonicWidget(labelWidget, controlWidget);
  }
}

void SetAccessibleName(wxWindow* window, const std::string& name) {
  window->SetName(wxString::FromUTF8(name.c_str()));
  static const auto setName = Lookup<SetNameFn>("atk_object_set_name");
  if (void* acc = AccessibleOf(window); acc && setName) setName(acc, name.c_str());
}

void SetDialogAccessible(wxWindow* dialog, const std::string& description) {
  static const auto setRole = Lookup<SetRoleFn>("atk_object_set_role");
  static const auto roleForName = Lookup<RoleForNameFn>("atk_role_for_name");
  static const auto setDescription = Lookup<SetNameFn>("atk_object_set_description");
  void* acc = AccessibleOf(dialog);
  if (!acc) return;
  // The role number is asked for by name, which avoids building in a value from ATK's headers.
  // Zero is ATK's invalid role and is not set.
  if (setRole && roleForName) {
    if (const int role = roleForName("dialog"); role > 0) setRole(acc, role);
  }
  if (setDescription) setDescription(acc, description.c_str());
}

std::string AccessibleName(wxWindow* window) {
  static const auto getName = Lookup<GetNameFn>("atk_object_get_name");
  void* acc = AccessibleOf(window);
  if (!acc || !getName) return std::string();
  const char* name = getName(acc);
  // Copied, because the string belongs to the accessible object and may go when the name changes.
  return name ? std::string(name) : std::string();
}

void SetListButtonName(wxWindow* list, const std::string& name, const std::string& entry) {
  static const auto getAccessible = Lookup<GetAccessibleFn>("gtk_widget_get_accessible");
  static const auto setName = Lookup<SetNameFn>("atk_object_set_name");
  void* button = ListButton(list);
  if (!button || !getAccessible || !setName) return;
  // Name "Volume" with entry "High" is announced as "Volume, High"; an empty entry leaves just
  // "Volume".
  if (void* acc = getAccessible(button)) setName(acc, (entry.empty() ? name : name + ", " + entry).c_str());
}

std::string ListButtonName(wxWindow* list) {
  static const auto getAccessible = Lookup<GetAccessibleFn>("gtk_widget_get_accessible");
  static const auto getName = Lookup<GetNameFn>("atk_object_get_name");
  void* button = ListButton(list);
  if (!button || !getAccessible || !getName) return std::string();
  void* acc = getAccessible(button);
  const char* name = acc ? getName(acc) : nullptr;
  return name ? std::string(name) : std::string();
}

// The callback moves to the heap and belongs to the signal connection, which frees it through
// destroy when the handler is disconnected, as happens when the button is destroyed. Without a
// button the callback is dropped and never runs. A second call adds a handler rather than
// replacing the first.
void OnListFocus(wxWindow* list, std::function<void()> onFocus) {
  static const auto connect = Lookup<ConnectFn>("g_signal_connect_data");
  void* button = ListButton(list);
  if (!button || !connect) return;
  using Handler = int (*)(void*, void*, void*);
  const Handler handler = [](void*, void*, void* data) -> int {
    (*static_cast<std::function<void()>*>(data))();
    return 0;  // the button still handles its focus as usual
  };
  const DestroyFn destroy = [](void* data, void*) { delete static_cast<std::function<void()>*>(data); };
  connect(button, "focus-in-event", reinterpret_cast<void (*)()>(handler),
          new std::function<void()>(std::move(onFocus)), destroy, 0);
}
