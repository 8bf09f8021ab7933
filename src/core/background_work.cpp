#include "core/background_work.h"

#if defined(__linux__)
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace zivora {

#if defined(__linux__)

namespace {
// From linux/ioprio.h, which not every libc ships: the class sits above 13 bits of data,
// and "who" 1 with id 0 means the calling thread.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;

int ioPriority() {
    return static_cast<int>(::syscall(SYS_ioprio_get, kIoprioWhoProcess, 0));
}
bool setIoPriority(int value) {
    return ::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, value) == 0;
}

// Linux lets a thread leave the idle class only if it could lower its nice value to
// the one it has (RLIMIT_NICE, most often 0 for a user) or holds CAP_SYS_NICE: a
// reused pool thread that could not come back would run idle for good.
bool mayLeaveIdleClass() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) == 0 &&
        (data[CAP_SYS_NICE / 32].effective & (1U << (CAP_SYS_NICE % 32))) != 0)
        return true;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    if (errno != 0) return false;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0) return false;
    return limit.rlim_cur == RLIM_INFINITY || static_cast<rlim_t>(20 - nice) <= limit.rlim_cur;
}
}  // namespace

BackgroundWorkScope::BackgroundWorkScope() {
    sched_param param{};
    if (::pthread_getschedparam(::pthread_self(), &m_policy, &param) == 0) {
        m_priority = param.sched_priority;
        m_schedulingSaved = true;
        // Else the batch class, which a thread leaves freely: its wake-ups (after each
        // read of a file) never preempt the window's thread.
        const int lower = mayLeaveIdleClass() ? SCHED_IDLE : SCHED_BATCH;
        sched_param none{};
        if (m_policy == SCHED_OTHER && ::pthread_setschedparam(::pthread_self(), lower, &none) == 0)
            m_lowered = true;
    }
    m_ioPriority = ioPriority();
    if (m_ioPriority >= 0 && setIoPriority(kIoprioClassIdle << kIoprioClassShift)) m_lowered = true;
}

BackgroundWorkScope::~BackgroundWorkScope() {
    if (m_ioPriority >= 0) (void)setIoPriority(m_ioPriority);
    if (m_schedulingSaved) {
        sched_param param{};
        param.sched_priority = m_priority;
        (void)::pthread_setschedparam(::pthread_self(), m_policy, &param);
    }
}

#elif defined(_WIN32)

BackgroundWorkScope::BackgroundWorkScope() {
    // Fails when the thread is in background mode already: then the outer scope ends it.
    m_began = ::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN) != 0;
    m_lowered = m_began;
}

BackgroundWorkScope::~BackgroundWorkScope() {
    if (m_began) (void)::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
}

#else

BackgroundWorkScope::BackgroundWorkScope() = default;
BackgroundWorkScope::~BackgroundWorkScope() = default;

#endif

}  // namespace zivora
