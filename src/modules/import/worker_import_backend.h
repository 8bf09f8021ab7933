#pragma once

#include "modules/import/import_backend.h"
#include "modules/stock/repository_stock_backend.h"

namespace zivora {

class AppDatabase;

// The import on the application's database file: the file is read and checked on
// a worker against a read-only snapshot of the shop's rows, and written on a worker
// through a connection of its own, in one transaction; the window goes on painting
// and the quiet synchronisation and the sales wait their turn for the write lock.
class WorkerImportBackend : public ImportBackend {
public:
    WorkerImportBackend(AppDatabase& database, ShopSession session)
        : m_database(database), m_session(std::move(session)) {}

    QCoro::Task<std::optional<QString>> getRole() override { return m_session.getRole(); }
    QCoro::Task<ImportPreview> preview(ImportKind kind, QString path, QString sheet) override;
    QCoro::Task<ImportPlan> check(ImportKind kind, QString path, QString sheet,
                                  ColumnChoice columns, ImportProgress progress) override;
    QCoro::Task<ImportOutcome> apply(ImportPlan plan, ImportProgress progress) override;
    QCoro::Task<void> writeTemplate(ImportKind kind, QString path) override;
    void requestSync() override { m_session.sync(); }

    // The headers and explanations the template holds.
    static QStringList templateHeaders(ImportKind kind);
    static std::vector<std::pair<QString, QString>> templateExplanations(ImportKind kind);

private:
    AppDatabase& m_database;
    ShopSession m_session;
};

}  // namespace zivora
