#include "platform/SpeechService.h"

#include <windows.h>
// windows.h first: these need its types.
#include <oleauto.h>
#include <sapi.h>
// Only the interfaces: the functions are looked up at run time, and the
// MinGW header that declares them is C, not C++.
#include <uiautomationcore.h>

#include <mutex>

#include "platform/windows/SpeechPaths.h"
#include "platform/windows/Utf16.h"

namespace speech::service {
namespace {

// From UIAutomationCore's notification API (Windows 10 1709), which the
// MinGW headers do not declare.
constexpr int kNotificationKindOther = 4;
constexpr int kNotificationProcessingImportantAll = 0;
constexpr int kNotificationProcessingMostRecent = 3;
using RaiseNotificationFn = HRESULT(WINAPI*)(IRawElementProviderSimple*, int, int, BSTR, BSTR);
using HostProviderFn = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
using ClientsListeningFn = BOOL(WINAPI*)();

// ---- the test seam ------------------------------------------------------

struct Log {
  std::mutex mutex;
  bool active = false;
  std::vector<Delivery> entries;
};

Log& TheLog() {
  static Log* log = new Log;  // never destroyed: speech may end with the program
  return *log;
}

void Record(Delivery delivery) {
  Log& log = TheLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  if (log.active) log.entries.push_back(std::move(delivery));
}

// ---- the two roads, touched by the speaking thread only -------------------

struct Uia {
  RaiseNotificationFn raise = nullptr;
  HostProviderFn hostProvider = nullptr;
  ClientsListeningFn clientsListening = nullptr;
};

Uia g_uia;
ISpVoice* g_voice = nullptr;
bool g_messageQueued = false;
std::mutex g_missingMutex;
std::vector<std::string> g_missing;

void NoteMissing(const char* what) {
  std::lock_guard<std::mutex> lock(g_missingMutex);
  g_missing.push_back(what);
}

BOOL CALLBACK FirstWindowOfOurs(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The window a notification comes from: ours in front if there is one
// (screen readers pass on what the foreground window says), else any
// visible window of ours.
HWND SpeakingWindow() {
  HWND window = GetForegroundWindow();
  DWORD process = 0;
  if (window) GetWindowThreadProcessId(window, &process);
  if (window && process == GetCurrentProcessId()) return GetAncestor(window, GA_ROOT);
  window = nullptr;
  EnumWindows(FirstWindowOfOurs, reinterpret_cast<LPARAM>(&window));
  return window;
}

// True when the text went to the screen reader.
bool Notify(const std::string& text, Priority priority) {
  if (!g_uia.raise || !g_uia.hostProvider) return false;
  if (g_uia.clientsListening && !g_uia.clientsListening()) return false;
  HWND window = SpeakingWindow();
  if (!window) return false;
  IRawElementProviderSimple* provider = nullptr;
  if (FAILED(g_uia.hostProvider(window, &provider)) || !provider) return false;
  // Messages are all heard, in turn; a text is replaced by the next one,
  // so a fast walk through a list says only where it stopped.
  const int processing =
      priority == Priority::kMessage ? kNotificationProcessingImportantAll : kNotificationProcessingMostRecent;
  const std::wstring wide = plat::Widen(text);
  BSTR display = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  BSTR activity = SysAllocString(priority == Priority::kMessage ? L"ZorvexC.Message" : L"ZorvexC.Text");
  const HRESULT result = g_uia.raise(provider, kNotificationKindOther, processing, display, activity);
  SysFreeString(activity);
  SysFreeString(display);
  provider->Release();
  Record({Path::ScreenReader, text, false, static_cast<unsigned long>(processing), result});
  return SUCCEEDED(result);
}

void Speak(const std::string& text, Priority priority) {
  if (!g_voice) {
    Record({Path::None, text, false, 0, E_FAIL});
    return;
  }
  // The voice says what was queued in its own thread; once it has finished
  // nothing of ours waits any more.
  SPVOICESTATUS status{};
  if (SUCCEEDED(g_voice->GetStatus(&status, nullptr)) && (status.dwRunningState & SPRS_DONE)) g_messageQueued = false;
  const unsigned long flags = VoiceFlags(g_messageQueued);
  const HRESULT result = g_voice->Speak(plat::Widen(text).c_str(), flags, nullptr);
  if (SUCCEEDED(result) && priority == Priority::kMessage) g_messageQueued = true;
  Record({Path::Voice, text, false, flags, result});
}

}  // namespace

unsigned long VoiceFlags(bool messageQueued) {
  // Never markup: a player may well be called "<b>".
  unsigned long flags = SPF_ASYNC | SPF_IS_NOT_XML;
  if (!messageQueued) flags |= SPF_PURGEBEFORESPEAK;
  return flags;
}

bool Start() {
  // COM for this thread alone; the voice speaks from a thread of its own.
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) NoteMissing("COM");

  if (HMODULE uia = LoadLibraryW(L"uiautomationcore.dll")) {
    g_uia.raise = reinterpret_cast<RaiseNotificationFn>(
        reinterpret_cast<void*>(GetProcAddress(uia, "UiaRaiseNotificationEvent")));
    g_uia.hostProvider =
        reinterpret_cast<HostProviderFn>(reinterpret_cast<void*>(GetProcAddress(uia, "UiaHostProviderFromHwnd")));
    g_uia.clientsListening =
        reinterpret_cast<ClientsListeningFn>(reinterpret_cast<void*>(GetProcAddress(uia, "UiaClientsAreListening")));
    if (!g_uia.raise) NoteMissing("UiaRaiseNotificationEvent");
    if (!g_uia.hostProvider) NoteMissing("UiaHostProviderFromHwnd");
  } else {
    NoteMissing("uiautomationcore.dll");
  }

  if (FAILED(CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice, reinterpret_cast<void**>(&g_voice)))) {
    g_voice = nullptr;
    NoteMissing("SpVoice");
  }
  return g_voice || (g_uia.raise && g_uia.hostProvider);
}

void Say(const std::string& text, Priority priority) {
  if (ScreenReaderEnabled() && Notify(text, priority)) return;
  // No screen reader, or one that cannot be reached this way (an older
  // Windows, a reader not listening to UI Automation): the voice says it
  // rather than nothing at all.
  Speak(text, priority);
}

void Cancel() {
  // A screen reader's own speech is the player's to stop; ours is not.
  long result = E_FAIL;
  if (g_voice) result = g_voice->Speak(nullptr, SPF_ASYNC | SPF_PURGEBEFORESPEAK, nullptr);
  g_messageQueued = false;
  Record({g_voice ? Path::Voice : Path::None, "", true, SPF_ASYNC | SPF_PURGEBEFORESPEAK, result});
}

bool ScreenReaderEnabled() {
  BOOL running = FALSE;
  return SystemParametersInfoW(SPI_GETSCREENREADER, 0, &running, 0) && running;
}

DeliveryLog::DeliveryLog() {
  Log& log = TheLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.active = true;
  log.entries.clear();
}

DeliveryLog::~DeliveryLog() {
  Log& log = TheLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.active = false;
  log.entries.clear();
}

std::vector<Delivery> DeliveryLog::Entries() const {
  Log& log = TheLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  return log.entries;
}

std::vector<std::string> Missing() {
  std::lock_guard<std::mutex> lock(g_missingMutex);
  return g_missing;
}

}  // namespace speech::service
