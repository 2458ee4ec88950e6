// A spoken announcement as a schedule: steps (start a clip, show a title,
// give a bonus) spaced by fixed pauses, walked on the tick clock. The window
// goes on painting and answering keys while it is said; the steps keep the
// spacing they would have had if the thread slept through each pause.
#pragma once

#include <deque>
#include <functional>

#include "platform/WinTypes.h"

class Announcement {
 public:
  // Adds a step at the current offset.
  void Then(std::function<void()> step);
  // Moves the offset of the steps that follow on by ms.
  void Pause(DWORD ms);
  // Begins at now; the steps due at once run before this returns.
  void Start(DWORD now);
  // Runs, in order, every step due by now. Each step is due at its offset
  // from the start, so a late tick never pushes the later steps back.
  void Walk(DWORD now);
  bool Running() const { return !m_steps.empty(); }
  // Puts every step still to come ms later (the game was paused).
  void Delay(DWORD ms) { m_start += ms; }
  void Clear();

 private:
  struct Step {
    DWORD offset;
    std::function<void()> run;
  };
  std::deque<Step> m_steps;
  DWORD m_offset = 0;
  DWORD m_start = 0;
};
