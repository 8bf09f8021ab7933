#pragma once

namespace zivora {

// Lowers the calling thread for as long as it lives, then gives it back what it had (pool threads
// are reused): for long file work that goes on while the shop sells and that nobody waits for (the
// backup and the check of its copy), so that the window and the till's own writes come first.
//
// Linux: the batch scheduling class (the same share of the processor, but its wake-ups
// never preempt a normal thread) and the idle I/O class (heard by the BFQ disk scheduler
// only). Not the idle scheduling class: it starved a backup on a busy machine, and a
// user's thread may not leave it. Windows: the thread's background mode, which
// lowers its CPU, I/O and memory priority. Elsewhere, or when the system refuses,
// nothing changes.
//
// Not for work someone waits for (the opening's check and preparation, a restore, an
// export): a busy machine would make them wait for every other program. Nor for a
// worker holding the write lock a sale waits for.
class BackgroundWorkScope {
public:
    BackgroundWorkScope();
    ~BackgroundWorkScope();
    BackgroundWorkScope(const BackgroundWorkScope&) = delete;
    BackgroundWorkScope& operator=(const BackgroundWorkScope&) = delete;

    // Whether this scope lowered the thread (the system may refuse).
    bool lowered() const { return m_lowered; }

private:
    bool m_lowered = false;
#if defined(__linux__)
    int m_policy = 0;
    int m_priority = 0;
    int m_ioPriority = -1;
    bool m_schedulingSaved = false;
#elif defined(_WIN32)
    bool m_began = false;
#endif
};

}  // namespace zivora
