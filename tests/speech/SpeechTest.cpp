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
#include "tests/speech/SessionBus.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Waits (boundedly) until done() holds; the bound only keeps a broken run
// from hanging, it measures nothing.
template <class F>
bool WaitFor(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

fs::path MakeTempDir() {
  std::string templ = (fs::temp_directory_path() / "zc-speech-XXXXXX").string();
  return fs::path(mkdtemp(templ.data()));
}

// A speech-dispatcher of our own whose only voice appends each piece of
// text it gets to a file (the service cuts long texts at sentence ends).
class PrivateSpeechDispatcher {
 public:
  PrivateSpeechDispatcher() : m_dir(MakeTempDir()) {
    fs::create_directories(m_dir / "conf" / "modules");
    WriteFile(m_dir / "conf" / "speechd.conf",
              "AddModule \"capture\" \"sd_generic\" \"capture.conf\"\n"
              "DefaultModule capture\n"
              "AudioOutputMethod \"libao\"\n"
              "LogDir \"" +
                  m_dir.string() + "\"\n");
    WriteFile(m_dir / "conf" / "modules" / "capture.conf", "GenericExecuteSynth \"printf %s \\'$DATA\\' >> " +
                                                               Spoken().string() +
                                                               "\"\n"
                                                               "GenericLanguage \"en\" \"en\" \"utf-8\"\n"
                                                               "AddVoice \"en\" \"MALE1\" \"en\"\n");
    // The module opens a sound output even though it never plays: libao's
    // null driver, chosen through its per-user file.
    WriteFile(m_dir / ".libao", "default_driver=null\n");
    setenv("HOME", m_dir.c_str(), 1);
    setenv("XDG_CACHE_HOME", m_dir.c_str(), 1);
    const std::string socket = (m_dir / "speechd.sock").string();
    m_pid = Spawn({"speech-dispatcher", "-s", "-t", "0", "-C", (m_dir / "conf").string(), "-c", "unix_socket", "-S",
                   socket, "-P", (m_dir / "speechd.pid").string(), "-m", "/usr/lib/speech-dispatcher-modules"});
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket).c_str(), 1);
    m_ready = m_pid > 0 && WaitFor([&] { return fs::exists(socket); });
  }
  ~PrivateSpeechDispatcher() {
    Stop(m_pid);
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  bool Ready() const { return m_ready; }
  fs::path Spoken() const { return m_dir / "spoken.txt"; }

 private:
  fs::path m_dir;
  pid_t m_pid = -1;
  bool m_ready = false;
};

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
