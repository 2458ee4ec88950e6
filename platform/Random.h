// The process-wide pseudo-random generator with the classic C runtime
// recurrence, so a seed gives the same sequence it gave there. Values run
// from 0 to 32767.
#pragma once

namespace plat {

constexpr int kRandMax = 32767;

void srand(unsigned seed);
int rand();

}  // namespace plat
