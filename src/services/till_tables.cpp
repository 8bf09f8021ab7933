#include "services/till_tables.h"

#include "data/database/app_database.h"
#include "data/database/cash_session_schema.h"

#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/Database.h>

#include <qcoro/qcorofuture.h>

#include <exception>

namespace zivora {

namespace {
// Carried back from the worker (a bare exception_ptr cannot be a QCoro task's value).
struct Failure {
    std::exception_ptr error;
};
}  // namespace

QCoro::Task<void> installTillTables(AppDatabase& database) {
    if (cash_schema::isInstalled(database.database())) co_return;
    const QString path = database.getDatabaseFilePath();
    QFuture<Failure> done = QtConcurrent::run([path]() -> Failure {
        try {
            AppDatabase writer(path);
            // A sale or a pull holding the write lock is waited for, not failed on.
            writer.setBusyTimeout(15000);
            SQLite::Database& db = writer.database();
            db.exec("BEGIN IMMEDIATE");
            try {
                cash_schema::ensure(db);
                db.exec("COMMIT");
            } catch (...) {
                db.exec("ROLLBACK");
                throw;
            }
            return {};
        } catch (...) {
            return {std::current_exception()};
        }
    });
    co_await qCoro(done).waitForFinished();
    if (const std::exception_ptr error = done.result().error) std::rethrow_exception(error);
}

}  // namespace zivora
