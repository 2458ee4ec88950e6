// What both stores share: the ranking of a slice of a list, and the way
// registrations are written together.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include "server/ScoreStore.h"

// Rows are sorted best first; the first row's rank is higherThanFirst + 1.
// A later row shares the rank of the row before when the score is the same,
// and otherwise ranks by its position, since every higher score comes first.
template <class Row>
void RankRows(std::vector<Row>& rows, std::int64_t offset, std::int64_t higherThanFirst) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 0) {
      rows[i].rank = higherThanFirst + 1;
    } else if (rows[i].score == rows[i - 1].score) {
      rows[i].rank = rows[i - 1].rank;
    } else {
      rows[i].rank = offset + static_cast<std::int64_t>(i) + 1;
    }
  }
}

// One registration waiting in a GroupCommit, and what came of it.
struct PendingScore {
  const NewScore* score;
  std::int64_t now;
  Standing standing;
  std::exception_ptr error;
};

// Registrations that arrive together are written in one transaction (a
// "group commit"): whoever finds no write in progress writes every
// registration waiting at that moment, and each is answered only once the
// transaction holding it is committed. Item is the caller's own record of
// one registration.
template <class Item>
class GroupCommit {
 public:
  // Queues item and returns once a batch holding it has been written by
  // write(const std::vector<Item*>&), on this thread or another's.
  template <class Write>
  void Submit(Item* item, Write&& write) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.push_back(item);
    bool done = false;
    m_done[item] = &done;
    while (!done) {
      if (m_writing) {
        m_written.wait(lock);
        continue;
      }
      m_writing = true;
      std::vector<Item*> batch;
      batch.swap(m_queue);
      lock.unlock();
      write(batch);
      lock.lock();
      m_writing = false;
      for (Item* i : batch) {
        *m_done[i] = true;
        m_done.erase(i);
      }
      m_written.notify_all();
    }
  }

  // Runs f with no batch being written at the same time.
  template <class F>
  void Alone(F&& f) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_written.wait(lock, [&] { return !m_writing; });
    m_writing = true;
    lock.unlock();
    struct Release {
      GroupCommit* self;
      ~Release() {
        std::lock_guard<std::mutex> guard(self->m_mutex);
        self->m_writing = false;
        self->m_written.notify_all();
      }
    } release{this};
    f();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_written;
  std::vector<Item*> m_queue;
  std::map<Item*, bool*> m_done;
  bool m_writing = false;
};
