#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zivora::server {

struct RateLimits {
    std::size_t perIdentifier = 5;
    std::size_t perAddress = 30;
    std::chrono::seconds window{15 * 60};
};

// Counts failed logins in a sliding window, per identifier and per client address. While
// either count is at its limit, further attempts are refused before the password is checked.
class LoginRateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginRateLimiter(RateLimits limits = {});

    // Seconds to wait before the next attempt; 0 when an attempt may go ahead.
    long long retryAfter(const std::string& identifier, const std::string& address,
                         Clock::time_point now);
    void recordFailure(const std::string& identifier, const std::string& address,
                       Clock::time_point now);
    // A successful login forgives that identifier's failures (not the address's).
    void recordSuccess(const std::string& identifier);

    // Check and count in one step: the wait when an attempt must wait, else 0 and the
    // attempt already counts as a failure, so attempts arriving together all see it.
    long long beginAttempt(const std::string& identifier, const std::string& address,
                           Clock::time_point now);
    // The attempt begun at `now` was right after all: the identifier is forgiven and the
    // address no longer counts that attempt.
    void attemptSucceeded(const std::string& identifier, const std::string& address,
                          Clock::time_point now);

private:
    using Failures = std::deque<Clock::time_point>;
    long long waitFor(Failures& failures, std::size_t limit, Clock::time_point now);
    void pruneIfLarge(Clock::time_point now);

    RateLimits m_limits;
    std::mutex m_mutex;
    std::unordered_map<std::string, Failures> m_byIdentifier;
    std::unordered_map<std::string, Failures> m_byAddress;
};

}  // namespace zivora::server
