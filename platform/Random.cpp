#include "platform/Random.h"

#include <cstdint>

namespace plat {
namespace {
std::uint32_t g_state = 1;  // the runtime's state before any seed
}

void srand(unsigned seed) { g_state = seed; }

int rand() {
  g_state = g_state * 214013u + 2531011u;
  return static_cast<int>((g_state >> 16) & 0x7FFF);
}

}  // namespace plat
