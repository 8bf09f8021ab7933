#pragma once

#include "data/database/app_database.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zivora {

// Runs the long reports' reads away from the interface thread, on one thread of
// its own with its own read-only connection to the application's database file:
// in WAL mode it reads while a sale is being written, and the window keeps painting.
// Reads run one after the other, each in one read transaction (one snapshot of the
// data); the answer comes back to the awaiting coroutine on the interface thread.
// One per application (AppServices), shared by the screens.
class ReadWorker {
public:
    explicit ReadWorker(AppDatabase& database);  // not owned; its file is the one read
    ~ReadWorker();                               // waits for the read in progress
    ReadWorker(const ReadWorker&) = delete;
    ReadWorker& operator=(const ReadWorker&) = delete;

    // Calls work(reader) on the worker, where `reader` is the worker's connection
    // (build repositories on it there), and gives back its result or its exception.
    // `work` must not touch anything of the interface thread.
    // Closes the worker's connection after the read in progress (the file is about to
    // be replaced); the next read opens it again.
    QCoro::Task<void> release();

    template <typename Work>
    auto run(Work work) -> QCoro::Task<std::invoke_result_t<Work&, AppDatabase&>>;

private:
    template <typename T>
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };

    template <typename T>
    static QCoro::Task<T> _answer(QFuture<Outcome<T>> future);

    // On the worker: the connection, opened again when the owner's has been.
    AppDatabase& _reader(const QString& path, quint64 openings);
    static void _begin(AppDatabase& reader);
    static void _end(AppDatabase& reader) noexcept;

    AppDatabase* m_database;
    QThreadPool m_pool;
    // Touched only by the worker's tasks, which never overlap.
    std::unique_ptr<AppDatabase> m_reader;
    QString m_readerPath;
    quint64 m_readerOpenings = 0;
};

template <typename Work>
auto ReadWorker::run(Work work) -> QCoro::Task<std::invoke_result_t<Work&, AppDatabase&>> {
    using T = std::invoke_result_t<Work&, AppDatabase&>;
    static_assert(!std::is_void_v<T>, "a read gives back what it read");
    // The owner opens the file first: creation, upgrade and the summary's rebuild
    // are writes, never done by the reader.
    m_database->database();
    const QString path = m_database->getDatabaseFilePath();
    const quint64 openings = m_database->openings();
    // Not a coroutine itself: g++ 12 destroys captures of a lambda built inside a
    // co_await expression twice.
    QFuture<Outcome<T>> future = QtConcurrent::run(
        &m_pool, [this, path, openings, work = std::move(work)]() mutable -> Outcome<T> {
            Outcome<T> out;
            try {
                AppDatabase& reader = _reader(path, openings);
                _begin(reader);
                try {
                    out.value.emplace(work(reader));
                } catch (...) {
                    _end(reader);
                    throw;
                }
                _end(reader);
            } catch (...) {
                out.error = std::current_exception();
            }
            return out;
        });
    return _answer<T>(std::move(future));
}

template <typename T>
QCoro::Task<T> ReadWorker::_answer(QFuture<Outcome<T>> future) {
    Outcome<T> outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

}  // namespace zivora
