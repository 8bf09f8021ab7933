/*
 * Keeps recent failure times per identifier and per client address in deques behind one mutex, and
 * turns them into a wait in whole seconds. waitFor trims a deque to the window before counting it.
 * recordFailure and beginAttempt append to both deques; a success erases the identifier's deque
 * and, for a begun attempt, that one time under the address. Both maps are pruned of stale entries
 * once either reaches a size threshold.
 */
#include "login_rate_limiter.h"

#include <algorithm>

namespace zivora::server {

namespace {
// Map size at which pruneIfLarge starts scanning. Below it, empty and stale deques are simply
// kept.
constexpr std::size_t kPruneThreshold = 50000;
}

LoginRateLimiter::LoginRateLimiter(RateLimits limits) : m_limits(limits) {}

long long LoginRateLimiter::waitFor(Failures& failures, std::size_t limit, Clock::time_point now) {
    // Times are appended in call order, so the oldest is at the front and trimming stops at the
    // first time still inside the window.
    while (!failures.empty() && now - failures.front() >= m_limits.window) {
        failures.pop_front();
    }
    // A limit of 0 never makes anyone wait.
    if (limit == 0 || failures.size() < limit) {
        return 0;
    }
    // The attempt that must leave the window before the count drops below the limit.
    const auto freeAt = failures[failures.size() - limit] + m_limits.window;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(freeAt - now).count();
    // duration_cast truncates, so one second is added. With limit 5, a 900 s window and failures
    // at 0, 100, 200, 300 and 400 s, at 500 s freeAt is 900 s and the wait is 401 s. The result is
    // never below 1.
    return std::max<long long>(1, seconds + 1);
}

long long LoginRateLimiter::retryAfter(const std::string& identifier, const std::string& address,
                                       Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    long long wait = 0;
    if (auto it = m_byIdentifier.find(identifier); it != m_byIdentifier.end()) {
        wait = std::max(wait, waitFor(it->second, m_limits.perIdentifier, now));
    }
    if (auto it = m_byAddress.find(address); it != m_byAddress.end()) {
        wait = std::max(wait, waitFor(it->second, m_limits.perAddress, now));
    }
    return wait;
}

void LoginRateLimiter::recordFailure(const std::string& identifier, const std::string& address,
                                     Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    pruneIfLarge(now);
    // operator[] creates an empty deque for a key seen for the first time.
    m_byIdentifier[identifier].push_back(now);
    m_byAddress[address].push_back(now);
}

void LoginRateLimiter::recordSuccess(const std::string& identifier) {
    std::lock_guard lock(m_mutex);
    m_byIdentifier.erase(identifier);
}

long long LoginRateLimiter::beginAttempt(const std::string& identifier, const std::string& address,
                                         Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    pruneIfLarge(now);
    // The entries are created here so the attempt can be appended below without a second look-up.
    // A refused attempt may leave them empty, and pruning removes those.
    auto& byIdentifier = m_byIdentifier[identifier];
    auto& byAddress = m_byAddress[address];
    const long long wait = std::max(waitFor(byIdentifier, m_limits.perIdentifier, now),
                                    waitFor(byAddress, m_limits.perAddress, now));
    if (wait > 0) {
        return wait;
    }
    byIdentifier.push_back(now);
    byAddress.push_back(now);
    return 0;
}

void LoginRateLimiter::attemptSucceeded(const std::string& identifier, const std::string& address,
                                        Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    m_byIdentifier.erase(identifier);
    if (auto it = m_byAddress.find(address); it != m_byAddress.end()) {
        auto& failures = it->second;
        // Searched from the newest end, and only the first match is erased. Of two attempts begun
        // at the same time point, one stays counted.
        if (auto at = std::find(failures.rbegin(), failures.rend(), now); at != failures.rend()) {
            failures.erase(std::next(at).base());
        }
    }
}

void LoginRateLimiter::pruneIfLarge(Clock::time_point now) {
    // Bounds memory under a flood of made-up identifiers: drop entries whose window passed.
    for (auto* map : {&m_byIdentifier, &m_byAddress}) {
        if (map->size() < kPruneThreshold) {
            continue;
        }
        for (auto it = map->begin(); it != map->end();) {
            // back() holds the newest time, so an entry goes only when every one of its times has
            // left the window.
            if (it->second.empty() || now - it->second.back() >= m_limits.window) {
                it = map->erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace zivora::server
