#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace zivora::testing {

// Runs the event loop until `condition` holds or `timeoutMs` passes; returns
// whether it held. For widget and coroutine tests that must let timers and
// deferred deletions run.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(5);
    }
    return true;
}

}  // namespace zivora::testing

#define EXPECT_EVENTUALLY(cond) \
    EXPECT_TRUE(::zivora::testing::waitUntil([&] { return static_cast<bool>(cond); })) << #cond
#define ASSERT_EVENTUALLY(cond) \
    ASSERT_TRUE(::zivora::testing::waitUntil([&] { return static_cast<bool>(cond); })) << #cond
