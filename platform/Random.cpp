#include "platform/Random.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <random>
#include <string>

#include "platform/AtomicFile.h"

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

namespace plat {

std::string RandomName(std::size_t length) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(length, 'x');
  try {
    // The system's own random source (getrandom and the like), not a
    // generator seeded from it: the next name cannot be told from this one.
    std::random_device source;
    for (char& c : name) c = kChars[source() % (sizeof kChars - 1)];
  } catch (const std::exception&) {
    // No random source at all: only unlikely clashes are lost, see the
    // header.
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t v = (++counter + reinterpret_cast<std::uintptr_t>(&name)) * 0x9E3779B97F4A7C15ull;
    for (char& c : name) {
      c = kChars[v % (sizeof kChars - 1)];
      v = v / (sizeof kChars - 1) + 0x9E3779B97F4A7C15ull;
    }
  }
  return name;
}

}  // namespace plat
