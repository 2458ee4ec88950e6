#include "platform/SpeechService.h"

#include <dlfcn.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdlib>

// Only the types and constants come from the header: the library itself is
// opened at run time, so the game starts and plays on systems without it.
#include <libspeechd.h>

namespace speech::service {
namespace {

// speech-dispatcher's client library.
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

// After a failed connection we wait this long before trying again, so a
// missing service costs nothing, yet one started later is found.
constexpr std::chrono::seconds kRetryAfter{5};

// Touched by the speaking thread only.
SpeechdLibrary g_lib;
SPDConnection* g_conn = nullptr;
bool g_failedOnce = false;
std::chrono::steady_clock::time_point g_lastFailure;

bool Connect() {
  if (g_conn) return true;
  const auto now = std::chrono::steady_clock::now();
  if (g_failedOnce && now - g_lastFailure < kRetryAfter) return false;
  char* error = nullptr;
  // No voice, rate or language is set: the player's own settings apply.
  // The address comes from the environment (SPEECHD_ADDRESS) or the
  // default socket; the service is started on demand as usual.
  g_conn = g_lib.open2("ZorvexC", "main", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
  std::free(error);
  if (!g_conn) {
    g_failedOnce = true;
    g_lastFailure = now;
  }
  return g_conn != nullptr;
}

}  // namespace

bool Start() { return g_lib.Load(); }

void Say(const std::string& text, Priority priority) {
  if (!Connect()) return;
  const SPDPriority spdPriority = priority == Priority::kText ? SPD_TEXT : SPD_MESSAGE;
  if (g_lib.say(g_conn, spdPriority, text.c_str()) < 0) {
    // The service went away (or restarted): reconnect for the next one.
    g_lib.close(g_conn);
    g_conn = nullptr;
  }
}

void Cancel() {
  if (g_conn) g_lib.cancel(g_conn);
}

bool ScreenReaderEnabled() {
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
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.a11y.Status", "ScreenReaderEnabled"),
                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 250, nullptr, &error);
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

}  // namespace speech::service
