#include "game/Announcement.h"

#include <cstdint>
#include <utility>

void Announcement::Then(std::function<void()> step) { m_steps.push_back({m_offset, std::move(step)}); }

void Announcement::Pause(DWORD ms) { m_offset += ms; }

void Announcement::Start(DWORD now) {
  m_start = now;
  Walk(now);
}

void Announcement::Walk(DWORD now) {
  // Each step leaves the list before it runs: a step that asks for the
  // schedule (is it still running?) sees only what is still to come.
  while (!m_steps.empty() && static_cast<std::int32_t>(now - m_start - m_steps.front().offset) >= 0) {
    const std::function<void()> run = std::move(m_steps.front().run);
    m_steps.pop_front();
    run();
  }
}

void Announcement::Clear() {
  m_steps.clear();
  m_offset = 0;
}
