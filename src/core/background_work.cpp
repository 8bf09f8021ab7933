#include "core/background_work.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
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
}  // namespace

BackgroundWorkScope::BackgroundWorkScope() {
    sched_param param{};
    if (::pthread_getschedparam(::pthread_self(), &m_policy, &param) == 0) {
        m_priority = param.sched_priority;
        m_schedulingSaved = true;
        // Not the idle class: on a machine whose cores are always wanted it starved the
        // backup (a million sales: 23 s of processor in five minutes), and a user's thread
        // that enters it may never leave it (RLIMIT_NICE). The batch class keeps its share
        // but its wake-ups, after each read of the file, never preempt the window.
        sched_param none{};
        if (m_policy == SCHED_OTHER &&
            ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &none) == 0)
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
