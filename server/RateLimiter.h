// A token bucket per client address: each address may make `burst`
// registrations at once and then `perMinute` a minute.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(double perMinute, int burst) : m_perSecond(perMinute / 60.0), m_burst(burst) {}

  // Takes one token for address; false when it has none left. seconds is
  // then how long until the next one.
  bool Allow(const std::string& address, Clock::time_point now, double& retryAfter);

  bool Enabled() const { return m_perSecond > 0; }

 private:
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };
  void Prune(Clock::time_point now);

  double m_perSecond;
  double m_burst;
  std::mutex m_mutex;
  std::unordered_map<std::string, Bucket> m_buckets;
  Clock::time_point m_lastPrune{};
};
