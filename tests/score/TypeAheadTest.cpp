/*
 * Checks where typed letters move the selection in the area list. After replays timed keys through
 * one TypeAhead, which remembers the prefix between calls, and feeds each hit back in as the
 * current row, since the next search starts from there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aria/AriaList.h"
#include "score/TypeAhead.h"

namespace {

struct Key {
  char ch;
  DWORD afterMs;  // since the key before
};

// Where a run of keys leaves the area list, starting from start.
std::string After(const std::string& start, const std::vector<Key>& keys, DWORD clock = 5000) {
  const auto& list = AriaList();
  // Stays -1, meaning no selection, when no area equals start.
  int current = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == start) current = static_cast<int>(i);
  }
  TypeAhead typeAhead;
  for (const Key& key : keys) {
    // DWORD arithmetic wraps: 0xFFFFFF00 plus 300 gives 44. A pause must therefore be measured by
    // unsigned subtraction, which still yields 300.
    clock += key.afterMs;
    // A negative result means nothing fits, and the selection then stays where it was.
    const int found = typeAhead.Type(key.ch, clock, current, list);
    if (found >= 0) current = found;
  }
  return current < 0 ? "" : list[current];
}

TEST(TypeAheadTest, LettersJumpThroughTheAreaList) {
  struct Case {
    const char* what;
    std::string start;
    std::vector<Key> keys;
    std::string expected;
    DWORD clock = 5000;
  };
  const std::vector<Case> cases = {
      {"one letter: the next area with it", "Secret", {{'j', 0}}, "Jamaica"},
      {"upper case alike", "Secret", {{'J', 0}}, "Jamaica"},
      {"letters typed quickly make one prefix", "Secret", {{'u', 0}, {'k', 300}}, "UK"},
      {"a longer prefix", "Secret", {{'u', 0}, {'k', 200}, {'r', 200}}, "Ukraine"},
      {"a pause starts afresh", "Secret", {{'u', 0}, {'k', 1200}}, "Kazakhstan"},
      {"the same letter again steps on", "Secret", {{'j', 0}, {'j', 200}, {'j', 200}}, "Jordan"},
      {"stepping wraps round to the first", "Jordan", {{'j', 0}}, "Jamaica"},
      {"from the area itself a letter moves on", "Japan", {{'j', 0}}, "Jordan"},
      {"no area with it: the list stays", "Japan", {{'x', 0}}, "Japan"},
      {"a prefix that stops fitting stays", "Secret", {{'u', 0}, {'k', 100}, {'q', 100}}, "UK"},
      {"no selection yet: from the top", "", {{'s', 0}}, "Secret"},
      {"the tick counter's wrap is no pause", "Secret", {{'u', 0}, {'k', 300}}, "UK", 0xFFFFFF00u},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    EXPECT_EQ(After(tc.start, tc.keys, tc.clock), tc.expected);
  }
}

}  // namespace
