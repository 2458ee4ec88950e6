#include "server/RateLimiter.h"

#include <algorithm>

namespace {
// Above this many addresses, buckets that have filled up again are dropped:
// a full bucket is the same as none.
constexpr size_t kPruneAbove = 10000;
}  // namespace

bool RateLimiter::Allow(const std::string& address, Clock::time_point now, double& retryAfter) {
  retryAfter = 0;
  if (!Enabled()) return true;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_buckets.size() > kPruneAbove) Prune(now);
  auto [it, fresh] = m_buckets.try_emplace(address, Bucket{m_burst, now});
  Bucket& b = it->second;
  if (!fresh) {
    const double elapsed = std::chrono::duration<double>(now - b.last).count();
    b.tokens = std::min(m_burst, b.tokens + std::max(0.0, elapsed) * m_perSecond);
    b.last = now;
  }
  if (b.tokens >= 1.0) {
    b.tokens -= 1.0;
    return true;
  }
  retryAfter = (1.0 - b.tokens) / m_perSecond;
  return false;
}

void RateLimiter::Prune(Clock::time_point now) {
  // At most once a second, so a flood of new addresses does not make every
  // request walk the whole table.
  if (now - m_lastPrune < std::chrono::seconds(1)) return;
  m_lastPrune = now;
  for (auto it = m_buckets.begin(); it != m_buckets.end();) {
    const double elapsed = std::chrono::duration<double>(now - it->second.last).count();
    if (it->second.tokens + elapsed * m_perSecond >= m_burst) {
      it = m_buckets.erase(it);
    } else {
      ++it;
    }
  }
}
