// The real message box, as the toolkit shows it: a plain box with its text
// and an OK button, without the information icon (which also makes screen
// readers announce it as "Information").
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/Gdi.h"
#include "platform/Message.h"

// The few toolkit calls that look at the open dialog and close it, found in
// the toolkit the program already runs on: its development headers are not
// needed to build the game.
struct GList {
  void* data;
  GList* next;
  GList* prev;
};

template <typename F>
F Toolkit(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

namespace {

constexpr int kGtkMessageOther = 4;
constexpr int kGtkResponseOk = -5;

struct Seen {
  int dialogs = 0;
  int type = -1;
  std::string text;
};

// Runs inside the box's own loop: notes what is open and presses OK.
int LookAndClose(void* data) {
  static const auto listToplevels = Toolkit<GList* (*)()>("gtk_window_list_toplevels");
  static const auto listFree = Toolkit<void (*)(GList*)>("g_list_free");
  static const auto messageDialogType = Toolkit<unsigned long (*)()>("gtk_message_dialog_get_type");
  static const auto isA = Toolkit<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
  static const auto get = Toolkit<void (*)(void*, const char*, ...)>("g_object_get");
  static const auto respond = Toolkit<void (*)(void*, int)>("gtk_dialog_response");
  auto* seen = static_cast<Seen*>(data);
  GList* all = listToplevels();
  void* box = nullptr;
  for (GList* l = all; l; l = l->next) {
    if (isA(l->data, messageDialogType())) {
      ++seen->dialogs;
      box = l->data;
    }
  }
  listFree(all);
  if (!box) return 1;  // not up yet: look again
  char* text = nullptr;
  get(box, "message-type", &seen->type, "text", &text, nullptr);
  if (text) seen->text = text;
  respond(box, kGtkResponseOk);
  return 0;
}

TEST(RealMessageBox, IsAPlainOkBoxWithoutIcon) {
  ASSERT_TRUE(plat::InitGui()) << "needs a display (xvfb-run -a)";
  const auto timeoutAdd = Toolkit<unsigned (*)(unsigned, int (*)(void*), void*)>("g_timeout_add");
  ASSERT_NE(timeoutAdd, nullptr);
  Seen seen;
  timeoutAdd(50, LookAndClose, &seen);
  plat::MessageBox("登録しました。 Registered.");
  EXPECT_EQ(seen.dialogs, 1);
  EXPECT_EQ(seen.type, kGtkMessageOther);
  EXPECT_EQ(seen.text, "登録しました。 Registered.");
}

}  // namespace
