#pragma once

#include <QtGlobal>

#include <sqlite3.h>

#include <atomic>

namespace zivora::testing {

// A VFS that writes through the default one until its budget of bytes is spent,
// then answers "disk full", as a full disk does. Registered once per program as
// "zivora_full_disk"; `makeDefault` lets connections that name no VFS (the shop's
// own) use it until `restoreDefault`.
struct FullDiskVfs {
    static constexpr const char* kName = "zivora_full_disk";
    // Registers it (once) and sets what may still be written.
    static void install(qint64 bytes);
    static void setBudget(qint64 bytes) { budget = bytes; }
    // A budget no test reaches.
    static constexpr qint64 kUnlimited = qint64(1) << 50;
    static void makeDefault();
    static void restoreDefault();

    static inline std::atomic<qint64> budget{0};
};

}  // namespace zivora::testing
