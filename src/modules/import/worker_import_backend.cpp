/*
 * Runs the import's heavy steps on thread-pool workers and hands each result back as a coroutine
 * task for the interface thread: previewing a spreadsheet, checking it against the shop's current
 * rows, writing the checked plan, and writing a blank template. onWorker catches whatever a job
 * throws into an Outcome, and answer awaits that future and rethrows on the awaiting side. check
 * and apply both touch the interface's database connection first, take a WorkerFileUse on the file
 * path, and release it inside the worker once their own connection is done. Progress returns
 * through ProgressPost, and apply announces changed products or clients after the write completes.
 */
#include "modules/import/worker_import_backend.h"

#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/database/worker_file_use.h"
#include "services/import_template.h"

#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <memory>

namespace zivora {

namespace {

// Posts a worker's progress to the interface thread, dropped once the receiver
// (a context object living there) is gone.
class ProgressPost {
public:
    // An empty callback leaves both members null, so every later call is a no-op. Otherwise the
    // callback is shared, so queued calls still reach it after this object and its copies are
    // gone. The context is created on the constructing thread and freed with deleteLater, so the
    // last copy, even if released on a worker, never deletes it from the wrong thread.
    explicit ProgressPost(ImportProgress progress) {
        if (!progress) return;
        m_progress = std::make_shared<const ImportProgress>(std::move(progress));
        m_context = std::shared_ptr<QObject>(new QObject, [](QObject* o) { o->deleteLater(); });
    }
    // done and total are captured by value, so each queued call carries its own numbers even when
    // several are posted before the receiving event loop runs.
    void operator()(qint64 done, qint64 total) const {
        if (!m_context) return;
        QMetaObject::invokeMethod(
            m_context.get(), [p = m_progress, done, total] { (*p)(done, total); },
            Qt::QueuedConnection);
    }

private:
    std::shared_ptr<const ImportProgress> m_progress;
    std::shared_ptr<QObject> m_context;
};

// onWorker sets exactly one member: value when the work returns, error when it throws.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T, typename Work>
QFuture<Outcome<T>> onWorker(Work work) {
    // The work is moved into the job, and the job is mutable so a non-const work can be called.
    // Catching everything keeps any exception object, whatever its type, for answer to rethrow.
    return QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome<T> out;
        try {
            out.value.emplace(work());
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
}

template <typename T>
QCoro::Task<T> answer(QFuture<Outcome<T>> future) {
    // Suspends the coroutine without blocking the event loop until the worker's job has finished.
    co_await qCoro(future).waitForFinished();
    // Taken, not copied: a plan of 10,000 rows copied here would hold the window.
    Outcome<T> out = future.takeResult();
    // Rethrown here, so the caller's try/catch sees the worker's own exception.
    if (out.error) std::rethrow_exception(out.error);
    // value is always set when error is null, so the dereference holds.
    co_return std::move(*out.value);
}

// Only the vector matching the import's kind is filled; the other stays empty.
struct ShopRows {
    std::vector<Product> products;
    std::vector<Client> clients;
};

// The rows a check compares with, in one snapshot of a read-only connection.
ShopRows readShopRows(const QString& path, ImportKind kind) {
    AppDatabase reader(path, AppDatabase::Access::readOnly);
    SQLite::Database& db = reader.database();
    // BEGIN and COMMIT wrap the select so all of it reads from one snapshot of the file.
    db.exec("BEGIN");
    ShopRows rows;
    if (kind == ImportKind::products)
        rows.products = sql::queryAs<Product>(db, "SELECT * FROM produits");
    else
        rows.clients = sql::queryAs<Client>(db, "SELECT * FROM clients");
    db.exec("COMMIT");
    return rows;
}

}  // namespace

// The arguments are captured by value, so the worker holds its own copies whatever becomes of the
// coroutine frame.
QCoro::Task<ImportPreview> WorkerImportBackend::preview(ImportKind kind, QString path,
                                                        QString sheet) {
    return answer(onWorker<ImportPreview>(
        [kind, path, sheet] { return previewImportFile(kind, path, sheet); }));
}

QCoro::Task<ImportPlan> WorkerImportBackend::check(ImportKind kind, QString path, QString sheet,
                                                   ColumnChoice columns, ImportProgress progress) {
    m_database.database();  // opened (created, upgraded) by its owner before a reader
    const QString databasePath = m_database.getDatabaseFilePath();
    ProgressPost post(std::move(progress));
    // Held until the worker lets go of its reading connection (see WorkerFileUse).
    auto use = std::make_shared<WorkerFileUse>(databasePath);
    // [=] copies the paths, sheet, columns, post and use into the job; post is copied so it stays
    // alive for as long as the check runs.
    return answer(onWorker<ImportPlan>([=]() mutable {
        ShopRows rows = readShopRows(databasePath, kind);
        // Released right after the snapshot is read, before the long check, so the file is held
        // only while the reading connection is open.
        use.reset();
        // The fraction is posted in thousandths: a fraction of 0.25 posts (250, 1000). post is
        // taken by reference to the job's own copy, which outlives checkImportFile.
        return checkImportFile(
            kind, path, sheet, columns, rows.products, rows.clients,
            [&post](double fraction) { post(static_cast<qint64>(fraction * 1000), 1000); });
    }));
}

namespace {
// The co_await passes any write failure on, so a failed import sends no notice; a notice also
// needs at least one row created or updated, and notices may be null.
QCoro::Task<ImportOutcome> announce(QCoro::Task<ImportOutcome> write, ChangeNotices* notices,
                                    ImportKind kind) {
    const ImportOutcome outcome = co_await std::move(write);
    // The worker's connection has nobody to tell; the screens hear it here, on the
    // interface thread, once the transaction has committed.
    if (notices && outcome.created + outcome.updated > 0)
        notices->notify(kind == ImportKind::products ? DataChanges(DataChange::products)
                                                     : DataChanges(DataChange::clients));
    co_return outcome;
}
}  // namespace

// kind is read before the plan is moved; the plan goes into a shared const object so the copied
// job shares its rows instead of copying them.
QCoro::Task<ImportOutcome> WorkerImportBackend::apply(ImportPlan plan, ImportProgress progress) {
    m_database.database();
    const QString databasePath = m_database.getDatabaseFilePath();
    ProgressPost post(std::move(progress));
    const ImportKind kind = plan.kind;
    auto shared = std::make_shared<const ImportPlan>(std::move(plan));
    // Taken here, on the interface thread: a restore never replaces the file under
    // the writer's connection (see WorkerFileUse).
    auto use = std::make_shared<WorkerFileUse>(databasePath);
    // Every capture is by value, so the job depends on nothing in this frame once apply has
    // returned.
    auto write = answer(onWorker<ImportOutcome>([databasePath, post, shared, use]() mutable {
        ImportOutcome outcome;
        {
            AppDatabase writer(databasePath);
            // A sale or a pull holding the write lock is waited for, not failed on.
            writer.setBusyTimeout(15000);
            ImportRepository repository(writer);
            const ImportStep step = [&post](qint64 done, qint64 total) { post(done, total); };
            // Only the list matching the plan's kind is written; the other one is ignored.
            outcome = shared->kind == ImportKind::products
                          ? repository.importProducts(shared->products, step)
                          : repository.importClients(shared->clients, step);
        }
        use.reset();  // the connection is closed
        return outcome;
    }));
    // The notice is sent from announce once the write's result has come back from the worker.
    return announce(std::move(write), m_database.changeNotices(), kind);
}

// One header per field, in the order ImportRules::fields gives them.
QStringList WorkerImportBackend::templateHeaders(ImportKind kind) {
    QStringList headers;
    for (const ImportField& f : ImportRules::fields(kind)) headers.append(f.caption);
    return headers;
}

// Pairs of a column caption and its help text; clients get their own list, and any other kind gets
// the product list.
std::vector<std::pair<QString, QString>> WorkerImportBackend::templateExplanations(
    ImportKind kind) {
    if (kind == ImportKind::clients)
        return {
            {QStringLiteral("Nom"),
             QStringLiteral("Obligatoire. Un client du même nom déjà enregistré est mis à jour.")},
            {QStringLiteral("Téléphone"), QStringLiteral("Obligatoire.")},
            {QStringLiteral("Plafond de crédit"),
             QStringLiteral("Facultatif, en HTG : ce que le client peut devoir au plus à crédit "
                            "(0 : pas de crédit). Vide : aucun plafond pour un nouveau client, "
                            "inchangé pour un client existant.")},
        };
    return {
        {QStringLiteral("Nom"),
         QStringLiteral("Obligatoire. Un produit du même nom déjà enregistré est mis à jour.")},
        {QStringLiteral("Prix achat"),
         QStringLiteral("Obligatoire, en HTG. 12.5 ou 12,5 ; 1 500 ou 1500.")},
        {QStringLiteral("Prix vente"), QStringLiteral("Obligatoire, en HTG.")},
        {QStringLiteral("Quantité"),
         QStringLiteral("Le stock en rayon, nombre entier. Vide : 0 pour un nouveau produit, "
                        "inchangé pour un produit existant.")},
        {QStringLiteral("Unité"), QStringLiteral("Facultatif (unité, boîte, caisse...).")},
        {QStringLiteral("Prix par 3"), QStringLiteral("Facultatif, en HTG.")},
        {QStringLiteral("Prix par douzaine"), QStringLiteral("Facultatif, en HTG.")},
        {QStringLiteral("Code-barres"),
         QStringLiteral("Facultatif. EAN-13, EAN-8 ou UPC-A (le chiffre de contrôle est vérifié), "
                        "ou le code propre au magasin ; un code ne sert qu'à un produit. Vide : "
                        "inchangé pour un produit existant.")},
    };
}

// The headers, explanations and sheet name are computed on the calling thread, before the job
// starts.
QCoro::Task<void> WorkerImportBackend::writeTemplate(ImportKind kind, QString path) {
    const QStringList headers = templateHeaders(kind);
    const auto explanations = templateExplanations(kind);
    const QString sheet = ImportRules::sheetName(kind);
    // Built outside the co_await: g++ 12 destroys a lambda's captures twice there.
    auto future = onWorker<bool>([=] {
        writeImportTemplate(path, sheet, headers, explanations);
        return true;
    });
    // Awaited so that a failure to write the template is rethrown to the caller.
    co_await answer(std::move(future));
}

}  // namespace zivora
