// The few POSIX calls the tests use for their own files and environment,
// on the C runtime of the Windows build (read into every test file there
// through -include). The programs themselves never see this: they go
// through platform/.
#pragma once

#include <direct.h>
#include <process.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <random>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name)) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

// Replaces the trailing XXXXXX and makes the folder, as POSIX does.
inline char* mkdtemp(char* templ) {
  const std::size_t n = std::strlen(templ);
  if (n < 6 || std::strcmp(templ + n - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = n - 6; i < n; ++i) templ[i] = kChars[source() % (sizeof kChars - 1)];
    if (_mkdir(templ) == 0) return templ;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// Windows has no FIFOs in its file system: a test that makes one fails at
// that step, and is left out of the Windows run (tests/CMakeLists.txt).
inline int mkfifo(const wchar_t*, int) {
  errno = ENOSYS;
  return -1;
}
inline int mkfifo(const char*, int) {
  errno = ENOSYS;
  return -1;
}
