#include "speech/Speech.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

// Only the types and constants come from the header: the library itself is
// opened at run time, so the game starts and plays on systems without it.
#include <libspeechd.h>

namespace speech {
namespace {

// ---- the test seam ------------------------------------------------------

struct CaptureState {
  std::mutex mutex;
  bool active = false;
  bool screenReader = false;
  std::vector<SpeechCapture::Entry> entries;
};

CaptureState& Capture() {
  // Never destroyed: a text may still be said while the program ends.
  static CaptureState* state = new CaptureState;
  return *state;
}

// True (and the entry recorded) while a capture lives.
bool Captured(const SpeechCapture::Entry& entry) {
  CaptureState& c = Capture();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.active) return false;
  c.entries.push_back(entry);
  return true;
}

// ---- speech-dispatcher's client library ---------------------------------

struct SpeechdLibrary {
  using Open2 = SPDConnection* (*)(const char*, const char*, const char*, SPDConnectionMode,
                                   const SPDConnectionAddress*, int, char**);
  using SayFn = int (*)(SPDConnection*, SPDPriority, const char*);
  using CancelFn = int (*)(SPDConnection*);
  using CloseFn = void (*)(SPDConnection*);

  Open2 open2 = nullptr;
  SayFn say = nullptr;
  CancelFn cancel = nullptr;
  CloseFn close = nullptr;

  bool Load() {
    // The versioned name: the unversioned one exists only where the
    // development package is installed.
    void* lib = dlopen("libspeechd.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    open2 = reinterpret_cast<Open2>(dlsym(lib, "spd_open2"));
    say = reinterpret_cast<SayFn>(dlsym(lib, "spd_say"));
    cancel = reinterpret_cast<CancelFn>(dlsym(lib, "spd_cancel"));
    close = reinterpret_cast<CloseFn>(dlsym(lib, "spd_close"));
    return open2 && say && cancel && close;
  }
};

struct Job {
  std::string text;
  Priority priority = Priority::kMessage;
  bool cancel = false;
};

// One thread talks to the service; the callers only queue.
class Speaker {
 public:
  void Push(Job job) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (job.cancel) m_jobs.clear();
      m_jobs.push_back(std::move(job));
      if (!m_started) {
        m_started = true;
        std::thread([this] { Run(); }).detach();
      }
    }
    m_wake.notify_one();
  }

 private:
  // After a failed connection we wait this long before trying again, so a
  // missing service costs nothing, yet one started later is found.
  static constexpr std::chrono::seconds kRetryAfter{5};

  void Run() {
    // Signals are the main thread's business; a write to a service that
    // went away must give an error here, not end the program.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    const bool haveLibrary = m_lib.Load();
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_jobs.empty(); });
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
      }
      if (haveLibrary) Handle(job);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy = false;
      }
      m_idle.notify_all();
    }
  }

  void Handle(const Job& job) {
    if (job.cancel) {
      if (m_conn) m_lib.cancel(m_conn);
      return;
    }
    if (!Connect()) return;
    const SPDPriority priority = job.priority == Priority::kText ? SPD_TEXT : SPD_MESSAGE;
    if (m_lib.say(m_conn, priority, job.text.c_str()) < 0) {
      // The service went away (or restarted): reconnect for the next one.
      m_lib.close(m_conn);
      m_conn = nullptr;
    }
  }

 public:
  void Flush(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait_for(lock, limit, [this] { return m_jobs.empty() && !m_busy; });
  }

 private:

  bool Connect() {
    if (m_conn) return true;
    const auto now = std::chrono::steady_clock::now();
    if (m_failedOnce && now - m_lastFailure < kRetryAfter) return false;
    char* error = nullptr;
    // No voice, rate or language is set: the player's own settings apply.
    // The address comes from the environment (SPEECHD_ADDRESS) or the
    // default socket; the service is started on demand as usual.
    m_conn = m_lib.open2("ZorvexC", "main", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
    std::free(error);
    if (!m_conn) {
      m_failedOnce = true;
      m_lastFailure = now;
    }
    return m_conn != nullptr;
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Job> m_jobs;
  bool m_started = false;
  bool m_busy = false;

  // Touched by the speaking thread only.
  SpeechdLibrary m_lib;
  SPDConnection* m_conn = nullptr;
  bool m_failedOnce = false;
  std::chrono::steady_clock::time_point m_lastFailure;
};

Speaker& TheSpeaker() {
  // Never destroyed: its thread may be inside the library at exit.
  static Speaker* speaker = new Speaker;
  return *speaker;
}

bool AskAccessibilityBus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // The shared connection would end the whole program when the session bus
  // goes away; a game has better things to do than die with it.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // No auto-start: where the accessibility bus is not running, no screen
  // reader is either, and starting it would only cost time.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", "ScreenReaderEnabled"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 250, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool enabled = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return enabled;
}

}  // namespace

void Say(const std::string& text, Priority priority) {
  if (text.empty()) return;
  if (Captured({text, priority, false})) return;
  TheSpeaker().Push({text, priority, false});
}

void Cancel() {
  if (Captured({"", Priority::kMessage, true})) return;
  TheSpeaker().Push({"", Priority::kMessage, true});
}

void Flush(std::chrono::milliseconds limit) {
  {
    CaptureState& c = Capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.active) return;
  }
  TheSpeaker().Flush(limit);
}

bool ScreenReaderRunning() {
  {
    CaptureState& c = Capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.active) return c.screenReader;
  }
  return AskAccessibilityBus();
}

void SayUnlessScreenReader(const std::string& text, Priority priority) {
  if (!ScreenReaderRunning()) Say(text, priority);
}

SpeechCapture::SpeechCapture(bool screenReader) {
  CaptureState& c = Capture();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.active = true;
  c.screenReader = screenReader;
  c.entries.clear();
}

SpeechCapture::~SpeechCapture() {
  CaptureState& c = Capture();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.active = false;
  c.entries.clear();
}

std::vector<SpeechCapture::Entry> SpeechCapture::Entries() const {
  CaptureState& c = Capture();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.entries;
}

std::vector<std::string> SpeechCapture::Texts() const {
  std::vector<std::string> texts;
  for (const Entry& e : Entries()) {
    if (!e.cancel) texts.push_back(e.text);
  }
  return texts;
}

void SpeechCapture::Clear() {
  CaptureState& c = Capture();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.entries.clear();
}

}  // namespace speech
