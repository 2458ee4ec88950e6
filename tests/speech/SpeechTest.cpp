// Speech through a real speech-dispatcher and screen-reader detection
// through a real accessibility bus, each started privately by the test.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Speech.h"
#include "tests/speech/PrivateSpeechDispatcher.h"
#include "tests/speech/SessionBus.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using speechtest::PrivateSpeechDispatcher;
using speechtest::Spawn;
using speechtest::Stop;
using speechtest::WaitFor;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Speech, TextsReachSpeechDispatcherWholeAndInOrder) {
  PrivateSpeechDispatcher sd;
  ASSERT_TRUE(sd.Ready()) << "speech-dispatcher did not start";

  // A quote, a Japanese text and a plain one: what arrives must be what
  // was said, in the order it was said, one sentence a line.
  const std::vector<std::string> texts = {"Score registration. It's your turn.", "接続に失敗しました。", "Send button"};
  for (const std::string& t : texts) speech::Say(t);
  const std::string expected = "Score registration.\nIt's your turn.接続に失敗しました。Send button";
  EXPECT_TRUE(WaitFor([&] { return ReadFile(sd.Spoken()) == expected; })) << ReadFile(sd.Spoken());

  // An answer whose lines end in LF and CR LF alike: each line is heard
  // once, with no empty line and no CR. (Under heavy load the service's
  // generic voice has been seen to repeat the tail of a message it had
  // already spoken whole; what it got first is what we sent.)
  const std::string before = ReadFile(sd.Spoken());
  speech::Say("Registered.\r\nRank 3\nof 40\r\n");
  EXPECT_TRUE(WaitFor([&] { return ReadFile(sd.Spoken()).find("of 40") != std::string::npos; }));
  const std::string answer = ReadFile(sd.Spoken()).substr(before.size());
  EXPECT_EQ(answer.substr(0, answer.find("of 40") + 5), "Registered.\nRank 3\nof 40") << answer;
  EXPECT_EQ(answer.find('\r'), std::string::npos) << answer;

  // Cancelling leaves the connection usable.
  speech::Cancel();
  speech::Say("After a cancel");
  EXPECT_TRUE(WaitFor([&] { return ReadFile(sd.Spoken()).find("After a cancel") != std::string::npos; }))
      << ReadFile(sd.Spoken());
}

// Our own session bus with the desktop's accessibility bus launcher on it.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    m_busPid = testbus::StartSessionBus();
    if (m_busPid <= 0) return;
    // The launcher keeps the setting in the desktop's settings store; in
    // memory here, so the test never touches the user's own settings and
    // always starts without a screen reader.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    m_launcher = Spawn({"/usr/libexec/at-spi-bus-launcher"});
    unsetenv("GSETTINGS_BACKEND");
    m_ready = m_launcher > 0 && WaitFor([] { return HasOwner("org.a11y.Bus"); });
  }
  ~PrivateSessionBus() {
    Stop(m_launcher);
    Stop(m_busPid);
  }
  bool Ready() const { return m_ready; }

  // What a screen reader does when it starts or ends.
  static bool SetScreenReader(bool on) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "ScreenReaderEnabled", g_variant_new_boolean(on)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }

 private:
  static bool HasOwner(const char* name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  pid_t m_busPid = -1;
  pid_t m_launcher = -1;
  bool m_ready = false;
};

TEST(Speech, ScreenReaderSeenThroughTheAccessibilityBus) {
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.Ready()) << "no private session bus with the accessibility bus";
  EXPECT_FALSE(speech::ScreenReaderRunning());
  ASSERT_TRUE(PrivateSessionBus::SetScreenReader(true));
  EXPECT_TRUE(speech::ScreenReaderRunning());
  ASSERT_TRUE(PrivateSessionBus::SetScreenReader(false));
  EXPECT_FALSE(speech::ScreenReaderRunning());
}

TEST(Speech, DialogTextsGiveWayToAScreenReader) {
  for (bool screenReader : {false, true}) {
    speech::SpeechCapture capture(screenReader);
    speech::SayUnlessScreenReader("Close button");
    speech::Say("Sending your score");
    const std::vector<std::string> expected = screenReader
                                                  ? std::vector<std::string>{"Sending your score"}
                                                  : std::vector<std::string>{"Close button", "Sending your score"};
    EXPECT_EQ(capture.Texts(), expected) << "screen reader " << screenReader;
  }
}

}  // namespace
