/*
 * Turns texts into one sentence per line and passes them through a queue to a single detached
 * thread, which alone calls service::Start, Say and Cancel. The public Say and Cancel first offer
 * each call to the capture state; while a SpeechCapture lives, it takes the call and the queue
 * sees nothing. ScreenReaderRunning bypasses the queue and asks the service on the caller's own
 * thread. Capture state and queue have a mutex each, and neither is held during a call into the
 * service.
 */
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
  // Guards the fields below, since texts may be said and read back on different threads.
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
      // Empties the queue before the cancel joins it: with two texts waiting, only the cancel is
      // left, so the thread reaches it next. Texts pushed afterwards stay queued behind it.
      if (job.cancel) m_jobs.clear();
      m_jobs.push_back(std::move(job));
      if (!m_started) {
        m_started = true;
        // The flag is tested and set under m_mutex, so two first callers cannot start two threads.
        // The thread keeps using this, so the Speaker must never be destroyed.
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
        // Set under the same lock as the pop; otherwise Flush could find the queue empty and the
        // thread idle while this job is still on its way to the service.
        m_busy = true;
      }
      // Runs without the lock, so a slow service never holds up Push. Without a service the jobs
      // are still taken and dropped, so the queue cannot grow and Flush still ends.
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
    // True at once when nothing was ever pushed. Texts pushed during the wait prolong it, up to
    // limit; running out of time is not reported.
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

// Collects characters in line and moves them to out, trimmed, at each break or sentence end. " Hi.
// Go!\r\n\r\nBye " becomes "Hi.\nGo!\nBye": the empty line adds nothing.
std::string SpokenLines(const std::string& text) {
  std::string out;
  std::string line;
  auto endLine = [&] {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos) {
      const std::size_t last = line.find_last_not_of(" \t");
      if (!out.empty()) out += '\n';
      out += line.substr(first, last - first + 1);
    }
    line.clear();
  };
  auto endsSentence = [&line] {
    if (line.empty()) return false;
    const char c = line.back();
    if (c == '.' || c == '?' || c == '!') return true;
    // The Japanese full stop and marks (UTF-8).
    for (const char* mark : {"\xE3\x80\x82", "\xEF\xBC\x9F", "\xEF\xBC\x81"}) {
      if (line.size() >= 3 && line.compare(line.size() - 3, 3, mark) == 0) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endLine();
    } else if (c == ' ' && endsSentence()) {
      // A sentence ends at its mark and a blank; "127.0.0.1." ends only at
      // its last dot.
      endLine();
    } else {
      line += c;
    }
  }
  endLine();
  return out;
}

void Say(const std::string& text, Priority priority) {
  if (text.empty()) return;
  // The capture gets the text as given, before SpokenLines changes it.
  if (Captured({text, priority, false})) return;
  std::string lines = SpokenLines(text);
  // A text of nothing but blanks and line breaks passes the first test and ends here.
  if (lines.empty()) return;
  TheSpeaker().Push({std::move(lines), priority, false});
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
  // Asked after the capture lock is released, because Say needs that lock and would otherwise wait
  // for the answer too.
  return service::ScreenReaderEnabled();
}

void SayUnlessScreenReader(const std::string& text, Priority priority) {
  if (!ScreenReaderRunning()) Say(text, priority);
}

// The state is shared by the whole process, so captures must not overlap: a second one clears the
// first one's entries, and whichever ends first stops the recording.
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
