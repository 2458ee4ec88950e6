// Finding an entry of a list by typing its first letters, as list boxes
// do: a letter jumps to the next entry starting with it; letters typed
// within a second of each other make one prefix ("u", "k": "UK"); the same
// letter again steps through the entries that start with it.
#pragma once

#include <string>
#include <vector>

#include "platform/WinTypes.h"

class TypeAhead {
 public:
  // Letters further apart than this start a new prefix.
  static constexpr DWORD kPauseMs = 1000;

  // The entry that typing ch at time now (tick clock) selects, starting
  // from current (-1: none); -1 when no entry fits, leaving the list as it
  // was. Case is ignored.
  int Type(char ch, DWORD now, int current, const std::vector<std::string>& entries);

  void Reset() { m_prefix.clear(); }

 private:
  std::string m_prefix;
  DWORD m_lastKey = 0;
};
