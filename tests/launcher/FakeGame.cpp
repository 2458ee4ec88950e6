// Stands in for the game in the launcher's tests: the launcher starts it
// again after a failure. Appends one line (its folder) to the file named by
// ZC_FAKE_GAME_LOG, so a test sees that it was started, how often, and from
// where, without it writing anything in the folder under test.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
  const char* log = std::getenv("ZC_FAKE_GAME_LOG");
  if (!log || !*log) return 1;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return 1;
  FILE* f = std::fopen(log, "a");
  if (!f) return 1;
  std::fprintf(f, "%s\n", cwd);
  return std::fclose(f) == 0 ? 0 : 1;
}
