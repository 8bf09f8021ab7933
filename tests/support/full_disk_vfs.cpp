/*
 * Wraps SQLite's default VFS in one that forwards every file operation unchanged, except that each
 * write is charged against the shared budget. Once the budget falls below zero, writes answer
 * SQLITE_FULL. install copies the default VFS, widens its per-file struct to hold the wrapper
 * ahead of the real file, and registers the copy under kName. makeDefault and restoreDefault
 * switch which VFS connections that name none receive. The globals live for the whole program
 * because SQLite keeps pointers to them once they are registered.
 */
#include "support/full_disk_vfs.h"

namespace zivora::testing {

namespace {

// A non-null zName on g_vfs doubles as the flag that the VFS is already installed.
sqlite3_vfs g_vfs{};
sqlite3_vfs* g_base = nullptr;
sqlite3_io_methods g_methods{};

// SQLite allocates szOsFile bytes per open file. File sits first, and the base VFS's own file
// follows directly at wrapped + 1.
struct File {
    sqlite3_file base;
    sqlite3_file* real;
};

// Valid only for files opened through g_vfs.xOpen, which fills `real`.
sqlite3_file* real(sqlite3_file* f) {
    return reinterpret_cast<File*>(f)->real;
}

}  // namespace

void FullDiskVfs::install(qint64 bytes) {
    budget = bytes;
    // Later calls only reset the budget and do not register again.
    if (g_vfs.zName) return;
    // Taken before makeDefault swaps defaults; otherwise the base would be this VFS itself.
    g_base = sqlite3_vfs_find(nullptr);
    g_vfs = *g_base;
    g_vfs.zName = kName;
    // Room for the wrapper plus whatever the base VFS needs per file.
    g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_base->szOsFile;
    g_vfs.pAppData = g_base;
    g_vfs.xOpen = [](sqlite3_vfs* self, const char* name, sqlite3_file* file, int flags,
                     int* outFlags) {
        auto* wrapped = reinterpret_cast<File*>(file);
        wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
        auto* under = static_cast<sqlite3_vfs*>(self->pAppData);
        const int rc = under->xOpen(under, name, wrapped->real, flags, outFlags);
        // On failure pMethods stays null, which tells SQLite the file needs no xClose.
        wrapped->base.pMethods = rc == SQLITE_OK ? &g_methods : nullptr;
        return rc;
    };
    // Version 2: the shared memory a WAL file needs goes through as well.
    g_methods.iVersion = 2;
    g_methods.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
    g_methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
        return real(f)->pMethods->xRead(real(f), b, n, o);
    };
    g_methods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
        // The budget is charged before the check, so a failing write still spends it. With a
        // budget of 4096, a first 4096-byte write leaves 0 and passes; a second takes it to -4096
        // and fails, and later writes keep failing until setBudget.
        if ((budget -= n) < 0) return SQLITE_FULL;
        return real(f)->pMethods->xWrite(real(f), b, n, o);
    };
    g_methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) {
        return real(f)->pMethods->xTruncate(real(f), s);
    };
    g_methods.xSync = [](sqlite3_file* f, int fl) { return real(f)->pMethods->xSync(real(f), fl); };
    g_methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) {
        return real(f)->pMethods->xFileSize(real(f), s);
    };
    g_methods.xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
    g_methods.xUnlock = [](sqlite3_file* f, int l) {
        return real(f)->pMethods->xUnlock(real(f), l);
    };
    g_methods.xCheckReservedLock = [](sqlite3_file* f, int* r) {
        return real(f)->pMethods->xCheckReservedLock(real(f), r);
    };
    g_methods.xFileControl = [](sqlite3_file* f, int op, void* a) {
        return real(f)->pMethods->xFileControl(real(f), op, a);
    };
    g_methods.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
    g_methods.xDeviceCharacteristics = [](sqlite3_file* f) {
        return real(f)->pMethods->xDeviceCharacteristics(real(f));
    };
    g_methods.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** p) {
        return real(f)->pMethods->xShmMap(real(f), page, size, extend, p);
    };
    g_methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    };
    g_methods.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
    g_methods.xShmUnmap = [](sqlite3_file* f, int deleteFlag) {
        return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
    };
    // A second argument of 0 registers the VFS without making it the default.
    sqlite3_vfs_register(&g_vfs, 0);
}

void FullDiskVfs::makeDefault() {
    if (!g_vfs.zName) install(kUnlimited);
    // Registering again with 1 makes it the default for connections that name no VFS.
    sqlite3_vfs_register(&g_vfs, 1);
}

void FullDiskVfs::restoreDefault() {
    // Does nothing if install never ran; otherwise the saved base becomes the default again.
    if (g_base) sqlite3_vfs_register(g_base, 1);
}

}  // namespace zivora::testing
