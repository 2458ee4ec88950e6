#include "score/TypeAhead.h"

#include <cctype>
#include <cstddef>

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool StartsWith(const std::string& entry, const std::string& prefix) {
  if (entry.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(entry[i]) != prefix[i]) return false;
  }
  return true;
}

// The first entry from start on (wrapping round) that begins with prefix.
int Find(const std::vector<std::string>& entries, std::size_t start, const std::string& prefix) {
  const std::size_t n = entries.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (start + k) % n;
    if (StartsWith(entries[i], prefix)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int TypeAhead::Type(char ch, DWORD now, int current, const std::vector<std::string>& entries) {
  if (entries.empty()) return -1;
  // Unsigned difference: right across the tick counter's wrap.
  if (m_prefix.empty() || now - m_lastKey > kPauseMs) m_prefix.clear();
  m_lastKey = now;
  m_prefix += Lower(ch);

  const std::size_t here = current < 0 ? entries.size() - 1 : static_cast<std::size_t>(current);
  const std::size_t next = (here + 1) % entries.size();
  if (m_prefix.size() == 1) return Find(entries, next, m_prefix);
  // A longer prefix may still fit the entry already reached.
  if (const int found = Find(entries, here, m_prefix); found >= 0) return found;
  // The same letter again and again steps through that letter's entries.
  if (m_prefix.find_first_not_of(m_prefix[0]) == std::string::npos) return Find(entries, next, m_prefix.substr(0, 1));
  return -1;
}
