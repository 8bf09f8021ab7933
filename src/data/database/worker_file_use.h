#pragma once

#include <QString>

namespace zivora {

// Work that opens a connection of its own to the shop's file on a worker (the
// import), counted per file. The restore replaces the file only while none is
// held: a connection left open would go on writing into the file set aside (and
// on Windows keep it from moving). Taken on the interface thread before the work
// is handed over, so that a restore deciding in a later turn of that thread sees
// it; released once the worker's connection is closed.
class WorkerFileUse {
public:
    explicit WorkerFileUse(const QString& databasePath);
    ~WorkerFileUse();
    WorkerFileUse(const WorkerFileUse&) = delete;
    WorkerFileUse& operator=(const WorkerFileUse&) = delete;

    // Whether any is held on the file at `databasePath`.
    static bool inUse(const QString& databasePath);

private:
    QString m_key;
};

}  // namespace zivora
