/*
 * Counts holders per absolute path in a process-wide hash under one mutex, so a hold taken on one
 * thread is seen by inUse on any other; an entry is removed once its count falls to zero.
 */
#include "data/database/worker_file_use.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace zivora {

namespace {

QMutex& mutex() {
    static QMutex instance;
    return instance;
}

QHash<QString, int>& counts() {
    static QHash<QString, int> instance;
    return instance;
}

// One key per file however its path was spelled.
QString keyOf(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

}  // namespace

WorkerFileUse::WorkerFileUse(const QString& databasePath) : m_key(keyOf(databasePath)) {
    const QMutexLocker lock(&mutex());
    ++counts()[m_key];
}

WorkerFileUse::~WorkerFileUse() {
    const QMutexLocker lock(&mutex());
    if (--counts()[m_key] <= 0) counts().remove(m_key);
}

bool WorkerFileUse::inUse(const QString& databasePath) {
    const QMutexLocker lock(&mutex());
    // value() gives 0 for a path never counted.
    return counts().value(keyOf(databasePath)) > 0;
}

}  // namespace zivora
