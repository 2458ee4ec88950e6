// How much a test's own process has read, for tests that show a file is
// refused or read once without reading it all.
#pragma once

#include <fstream>
#include <string>

// Bytes this process has read from files so far, as the kernel counts them
// (-1 where the system does not say).
inline long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}
