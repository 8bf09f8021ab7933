#include "core/background_work.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QThreadPool>

#include <functional>
#include <thread>
#endif

namespace zivora {
namespace {

#ifdef __linux__

// What the scheduler and the disk see of the calling thread.
struct ThreadClass {
    int policy = -1;
    int io = -1;
    bool operator==(const ThreadClass&) const = default;
};

ThreadClass current() {
    ThreadClass out;
    sched_param param{};
    (void)::pthread_getschedparam(::pthread_self(), &out.policy, &param);
    out.io = static_cast<int>(::syscall(SYS_ioprio_get, 1, 0));
    return out;
}

constexpr int kIdleIo = 3 << 13;

// A thread that has given up CAP_SYS_NICE (capabilities are per thread), as a shop's
// user runs: what it lowers, it must be allowed to give back.
void withoutNiceRight() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
    data[CAP_SYS_NICE / 32].effective &= ~(1U << (CAP_SYS_NICE % 32));
    ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
}

void onOwnThread(const std::function<void()>& body) {
    std::thread thread(body);
    thread.join();
}

TEST(BackgroundWorkScopeTest, LowersTheThreadAndGivesBackWhatItHad) {
    struct Case {
        const char* name;
        bool dropNiceRight;
        int startPolicy;
    };
    const Case cases[] = {
        {"as the machine lets this test run", false, SCHED_OTHER},
        {"a user without the right to raise priorities", true, SCHED_OTHER},
        {"a thread someone put in the batch class", false, SCHED_BATCH},
        {"a thread someone put in the idle class", false, SCHED_IDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onOwnThread([&c] {
            if (c.dropNiceRight) withoutNiceRight();
            sched_param none{};
            ASSERT_EQ(::pthread_setschedparam(::pthread_self(), c.startPolicy, &none), 0);
            const ThreadClass before = current();
            {
                const BackgroundWorkScope background;
                EXPECT_TRUE(background.lowered());
                const ThreadClass during = current();
                EXPECT_EQ(during.io, kIdleIo);
                // A class someone else chose, lower already, is left as it is.
                EXPECT_EQ(during.policy,
                          c.startPolicy == SCHED_OTHER ? SCHED_BATCH : c.startPolicy);
                {
                    const BackgroundWorkScope nested;
                    EXPECT_EQ(current(), during);
                }
                EXPECT_EQ(current(), during) << "the inner scope undid the outer one";
            }
            EXPECT_EQ(current(), before);
        });
    }
}

// Pool threads are reused: the next task on the same thread must find it as it was.
TEST(BackgroundWorkScopeTest, APoolThreadComesBackForTheNextTask) {
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    ThreadClass before, after;
    pool.start([&before] {
        before = current();
        const BackgroundWorkScope background;
    });
    pool.start([&after] { after = current(); });
    pool.waitForDone();
    EXPECT_EQ(after, before);
    EXPECT_NE(after.io, kIdleIo);
}

#endif

}  // namespace
}  // namespace zivora
