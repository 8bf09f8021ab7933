#include "services/read_worker.h"

namespace zivora {

ReadWorker::ReadWorker(AppDatabase& database) : m_database(&database) {
    // One thread that stays: its connection keeps its cache between loads.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

ReadWorker::~ReadWorker() {
    m_pool.waitForDone();
}

QCoro::Task<void> ReadWorker::release() {
    QFuture<void> done = QtConcurrent::run(&m_pool, [this] { m_reader.reset(); });
    co_await done;
}

AppDatabase& ReadWorker::_reader(const QString& path, quint64 openings) {
    if (!m_reader || m_readerPath != path || m_readerOpenings != openings) {
        m_reader.reset();
        m_reader = std::make_unique<AppDatabase>(path, AppDatabase::Access::readOnly);
        m_readerPath = path;
        m_readerOpenings = openings;
    }
    return *m_reader;
}

void ReadWorker::_begin(AppDatabase& reader) {
    reader.database().exec("BEGIN");
}

void ReadWorker::_end(AppDatabase& reader) noexcept {
    try {
        reader.database().exec("COMMIT");
    } catch (...) {
        reader.close();  // a fresh connection next time rather than one left in a transaction
    }
}

}  // namespace zivora
