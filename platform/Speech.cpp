#include "platform/Speech.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/Process.h"
#include "platform/SpeechService.h"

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

// ---- the queue ----------------------------------------------------------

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
  void Run() {
    // A write to a service that went away must give an error here, not
    // end the program.
    plat::BlockSignalsInThisThread();

    const bool haveService = service::Start();
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_jobs.empty(); });
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
      }
      if (haveService) Handle(job);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy = false;
      }
      m_idle.notify_all();
    }
  }

  void Handle(const Job& job) {
    if (job.cancel) {
      service::Cancel();
      return;
    }
    service::Say(job.text, job.priority);
  }

 public:
  void Flush(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait_for(lock, limit, [this] { return m_jobs.empty() && !m_busy; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Job> m_jobs;
  bool m_started = false;
  bool m_busy = false;
};

Speaker& TheSpeaker() {
  // Never destroyed: its thread may be inside the library at exit.
  static Speaker* speaker = new Speaker;
  return *speaker;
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
  return service::ScreenReaderEnabled();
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
