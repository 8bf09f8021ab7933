#pragma once

#include "modules/import/import_check.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace zivora {

// Progress on the interface thread: done out of total (rows, or thousandths of
// the file while it is checked).
using ImportProgress = std::function<void(qint64 done, qint64 total)>;

// What the import screen asks for. Reading, checking and writing run on workers;
// the tasks complete on the interface thread. Failures are AppExceptions in French.
class ImportBackend {
public:
    virtual ~ImportBackend() = default;
    virtual QCoro::Task<std::optional<QString>> getRole() = 0;
    virtual QCoro::Task<ImportPreview> preview(ImportKind kind, QString path, QString sheet) = 0;
    virtual QCoro::Task<ImportPlan> check(ImportKind kind, QString path, QString sheet,
                                          ColumnChoice columns, ImportProgress progress) = 0;
    // One transaction for the whole plan; the change notices follow its commit.
    virtual QCoro::Task<ImportOutcome> apply(ImportPlan plan, ImportProgress progress) = 0;
    virtual QCoro::Task<void> writeTemplate(ImportKind kind, QString path) = 0;
    // A quiet synchronisation, not waited for; never throws.
    virtual void requestSync() = 0;
};

}  // namespace zivora
