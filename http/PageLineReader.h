#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Cuts a streamed body into page lines: carriage returns dropped, line feeds
// kept, at most kLineBuffer - 1 characters per piece, a line whose last "<"
// is still open held back and joined to the following ones, and "\r\n"
// appended to every stored element. A joined element longer than
// maxElement bytes ends the reading.
class PageLineReader {
 public:
  static constexpr size_t kLineBuffer = 10230;

  explicit PageLineReader(std::vector<std::string>& lines, size_t maxElement = size_t{64} << 10)
      : m_lines(lines), m_maxElement(maxElement) {}
  // Returns false once an element has grown past the limit; from then on
  // nothing more is stored.
  bool Feed(const char* data, size_t size);
  bool Overflowed() const { return m_overflow; }
  // The body has ended: stores the last unfinished line and any held text.
  void Finish();
  // Forgets any partial line and held text (a new body starts).
  void Reset();

 private:
  void Judge(const std::string& line);

  std::vector<std::string>& m_lines;
  size_t m_maxElement;
  bool m_overflow = false;
  std::string m_current;
  std::string m_held;
};
