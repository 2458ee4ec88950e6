#include "http/PageLineReader.h"

#include <algorithm>

bool PageLineReader::Feed(const char* data, size_t size) {
  const char* p = data;
  const char* const end = data + size;
  while (p < end && !m_overflow) {
    // Copy up to the next line end or carriage return in one go.
    const size_t room = kLineBuffer - 1 - m_current.size();
    const char* stop = p;
    const char* const limit = p + std::min(room, static_cast<size_t>(end - p));
    while (stop < limit && *stop != '\n' && *stop != '\r') ++stop;
    m_current.append(p, stop);
    p = stop;
    if (p < end && *p == '\r') {
      ++p;
      continue;
    }
    if (p < end && *p == '\n' && m_current.size() < kLineBuffer - 1) {
      m_current += '\n';
      ++p;
      Judge(m_current);
      m_current.clear();
      continue;
    }
    if (m_current.size() == kLineBuffer - 1) {
      Judge(m_current);
      m_current.clear();
    }
  }
  return !m_overflow;
}

void PageLineReader::Finish() {
  if (!m_current.empty()) Judge(m_current);
  m_current.clear();
  if (!m_held.empty() && !m_overflow) m_lines.push_back(m_held + "\r\n");
  m_held.clear();
}

void PageLineReader::Reset() {
  m_current.clear();
  m_held.clear();
  m_overflow = false;
}

void PageLineReader::Judge(const std::string& line) {
  if (m_overflow) return;
  if (m_held.size() + line.size() > m_maxElement) {
    // A tag that never closes would otherwise join the whole body into one
    // element: stop here, keeping the lines stored so far.
    m_overflow = true;
    m_held.clear();
    return;
  }
  const size_t lt = line.rfind('<');
  const size_t gt = line.rfind('>');
  if (lt != std::string::npos && (gt == std::string::npos || lt > gt)) {
    m_held += line;
    return;
  }
  m_lines.push_back(m_held + line + "\r\n");
  m_held.clear();
}
