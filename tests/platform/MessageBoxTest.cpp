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
  int width = 0;   // the box's, once it is on the screen
  int screen = 0;  // the screen's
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
  static const auto mapped = Toolkit<int (*)(void*)>("gtk_widget_get_mapped");
  static const auto allocatedWidth = Toolkit<int (*)(void*)>("gtk_widget_get_allocated_width");
  static const auto screenWidth = Toolkit<int (*)()>("gdk_screen_width");
  if (!box || !mapped(box)) return 1;  // not up yet: look again
  seen->width = allocatedWidth(box);
  seen->screen = screenWidth();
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

// A server's answer of one 2,000-character line (and a NUL in it) once made
// a box 14,070 pixels wide with its OK button off the screen, and showed
// nothing after the NUL. Now its lines are wrapped to the screen and the
// NUL is shown as a replacement character.
TEST(RealMessageBox, ALongLineIsWrappedToTheScreenAndANulCutsNothing) {
  ASSERT_TRUE(plat::InitGui()) << "needs a display (xvfb-run -a)";
  const auto timeoutAdd = Toolkit<unsigned (*)(unsigned, int (*)(void*), void*)>("g_timeout_add");
  Seen seen;
  timeoutAdd(50, LookAndClose, &seen);
  plat::MessageBox(std::string("nul[\0]", 6) + std::string(1994, 'w'));
  ASSERT_EQ(seen.dialogs, 1);
  EXPECT_GT(seen.screen, 0);
  EXPECT_LE(seen.width, seen.screen);
  std::string unwrapped = seen.text;
  std::erase(unwrapped, '\n');
  EXPECT_EQ(unwrapped, "nul[\xEF\xBF\xBD]" + std::string(1994, 'w'));
  EXPECT_NE(seen.text.find('\n'), std::string::npos);
}

}  // namespace
