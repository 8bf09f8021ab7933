/*
 * Runs a synchronisation of one simulated, logged-in device against scripted service answers and
 * checks that the shop still works afterwards. Device is built once per process: a temporary
 * folder, a template database holding synced and pending rows, preferences, and a stored token.
 * Each runSync copies the template over the working database, answers the push or pull with the
 * given response, and ignores any exception from that round. It then answers with plain
 * acknowledgements and requires a clean sync, every repository read and an SQLite integrity check
 * to pass, aborting otherwise.
 */
#include "sync_harness.h"

#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "data/repositories/client_repository.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/supplier_repository.h"
#include "services/auth_service.h"
#include "services/stored_token.h"
#include "services/sync_service.h"
#include "support/fake_connectivity.h"
#include "support/fake_secret_store.h"
#include "support/wait_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zivora::fuzzing {

namespace {

// Aborting, rather than returning, makes the fuzzer record the input that led here as a crash.
[[noreturn]] void fail(const char* what, const QString& detail) {
    std::fprintf(stderr, "sync fuzz: %s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// Every scripted success answer goes through here: status 200, JSON content type, and the dumped
// object as the body.
ServiceResponse jsonAnswer(const RowMap& body) {
    return ServiceResponse{200, "application/json", QByteArray::fromStdString(body.dump())};
}

// Every row of the push acknowledged, as a service that took them all would.
ServiceResponse acknowledgeAll(const std::optional<QByteArray>& pushed) {
    // The answer echoes every pushed id under its own table, e.g. a push of
    // {"data":{"ventes":[{"id":"v2"}]}} yields synced_ids {"ventes":["v2"]}. A push with no body
    // parses as "{}" and acknowledges nothing.
    RowMap ids = RowMap::object();
    const RowMap body = RowMap::parse(pushed.value_or(QByteArray("{}")).toStdString());
    const RowMap data = body.value("data", RowMap::object());
    for (const auto& [table, rows] : data.items())
        for (const RowMap& row : rows) ids[table].push_back(row.at("id"));
    return jsonAnswer(
        RowMap{{"ok", true}, {"synced_ids", ids}, {"server_time", "2025-03-07T15:00:00.000Z"}});
}

// Thin wrapper so the template rows below stay short.
void insert(SQLite::Database& db, const char* table, const RowMap& row) {
    sql::insertRow(db, table, row);
}

// The rows every input starts from; the seed answers name these ids.
void fillTemplate(SQLite::Database& db) {
    // Shared creation and update time, earlier than the last-sync time that reset() stores.
    const char* at = "2025-03-07T09:00:00.000";
    insert(db, "produits",
           {{"id", "p1"},
            {"nom", "Riz"},
            {"prix_achat", 80.0},
            {"prix_vente", 100.0},
            {"quantite_stock", 10},
            {"created_at", at},
            {"updated_at", at},
            {"is_synced", 1}});
    // Unlike p1, this product is stored with is_synced 0, so it is pending and must be pushed.
    insert(db, "produits",
           {{"id", "p2"},
            {"nom", "Huile"},
            {"prix_achat", 150.0},
            {"prix_vente", 200.0},
            {"quantite_stock", 4},
            {"created_at", at},
            {"updated_at", at},
            {"is_synced", 0}});
    insert(db, "clients", {{"id", "c1"}, {"nom", "Jean"}, {"telephone", "3700"}});
    insert(db, "fournisseurs", {{"id", "f1"}, {"nom", "Grossiste"}, {"telephone", "3800"}});
    // Two sales built from one pattern. v1 is a synced cash sale and v2 a pending credit sale.
    // Each gets a detail, a payment and a stock movement whose ids are the sale id with a prefix,
    // e.g. "d-v2", "pay-v2", "m-v2".
    for (const auto& [sale, synced, credit] :
         {std::tuple{"v1", 1, false}, std::tuple{"v2", 0, true}}) {
        const std::string id(sale);
        insert(db, "ventes",
               {{"id", id},
                {"type", credit ? "CREDIT" : "COMPTANT"},
                {"total", 200.0},
                {"montant_paye", credit ? 0.0 : 200.0},
                {"solde_restant", credit ? 200.0 : 0.0},
                {"date", "2025-03-07T14:05:09.000"},
                {"payment_method", "cash"},
                {"is_synced", synced}});
        insert(db, "vente_details",
               {{"id", "d-" + id},
                {"vente_id", id},
                {"produit_id", "p1"},
                {"quantite", 2},
                {"prix_unitaire", 100.0}});
        insert(db, "vente_paiements",
               {{"id", "pay-" + id},
                {"vente_id", id},
                {"payment_method", "cash"},
                {"montant", 200.0},
                {"is_synced", synced}});
        insert(db, "mouvements_stock",
               {{"id", "m-" + id},
                {"produit_id", "p1"},
                {"type", "SORTIE"},
                {"quantite", 2},
                {"date", "2025-03-07T14:05:09.000"},
                {"is_synced", synced}});
        // Only the credit sale owes a client debt, "debt-v2", and it is always stored as pending.
        if (credit)
            insert(db, "dettes_clients",
                   {{"id", "debt-" + id},
                    {"client_id", "c1"},
                    {"vente_id", id},
                    {"description", "Vente"},
                    {"montant_total", 200.0},
                    {"montant_paye", 0.0},
                    {"solde_restant", 200.0},
                    {"date", "2025-03-07T14:05:09.000"},
                    {"is_synced", 0}});
    }
    // A pending supplier debt, so a push carries rows from the supplier side as well.
    insert(db, "dettes_fournisseurs",
           {{"id", "sd1"},
            {"fournisseur_id", "f1"},
            {"description", "Sacs"},
            {"type", "ACHAT"},
            {"montant_total", 500.0},
            {"montant_paye", 0.0},
            {"solde_restant", 500.0},
            {"date", at},
            {"is_synced", 0}});
}

// Members are constructed in declaration order, not initializer order. dir comes first so the
// paths can be built from it, workPath precedes database, and token precedes client and auth,
// which take it.
struct Device {
    Device()
        : templatePath(dir.filePath(QStringLiteral("template.db"))),
          workPath(dir.filePath(QStringLiteral("zivora_stock.db"))),
          preferences(dir.filePath(QStringLiteral("preferences.ini"))),
          database(workPath),
          client(QStringLiteral("http://127.0.0.1:9"), token),
          auth(preferences, token, database, client),
          roles(preferences) {
        // This check runs after the paths were already taken from dir, but before any file is
        // written into it.
        if (!dir.isValid()) fail("setup", QStringLiteral("no temporary folder"));
        // The template is filled once and closed, so reset() can copy a finished file for each
        // input.
        AppDatabase seed(templatePath);
        fillTemplate(seed.database());
        seed.close();
        // What a login leaves behind.
        secrets.token = QStringLiteral("tok-fuzz");
        preferences.setString(prefkeys::authToken, QString::fromLatin1(AuthService::kTokenMarker));
        preferences.setString(prefkeys::authRole, QStringLiteral("admin"));
    }

    // Closing the database first and removing its -wal, -shm and -journal side files keeps the
    // previous input's state from leaking into the fresh copy. The last-sync time and company id
    // are rewritten each time because a sync may change them.
    void reset() {
        database.close();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(workPath + QLatin1String(suffix));
        if (!QFile::copy(templatePath, workPath))
            fail("setup", QStringLiteral("cannot copy the template database"));
        preferences.setString(prefkeys::lastSyncAt, QStringLiteral("2025-03-07T10:00:00.000Z"));
        preferences.setInt(prefkeys::localSqliteCompanyId, 7);
    }

    // A RAM-backed folder when there is one: every input rewrites the database.
    static QString tempRoot() {
        // Used only to pick where the temporary folder is created.
        return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                         : QDir::tempPath();
    }

    QTemporaryDir dir{tempRoot() + QStringLiteral("/zivora-fuzz-XXXXXX")};
    QString templatePath;
    QString workPath;
    PreferenceStore preferences;
    AppDatabase database;
    testing::MemorySecretStore secrets;
    StoredToken token{preferences, secrets};
    testing::FakeConnectivity net;
    ServiceClient client;
    AuthService auth;
    PreferenceRoleProvider roles;
};

// The static pointer is initialised once and never deleted. Qt requires argc and argv to outlive
// the QCoreApplication, hence the static storage. An application that already exists, for instance
// one made by the fuzzer's initialiser, is reused.
Device& device() {
    static Device* instance = [] {
        static int argc = 1;
        static char name[] = "zivora-fuzz";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        return new Device;
    }();
    return *instance;
}

}  // namespace

ServiceResponse answerFrom(const std::uint8_t* data, std::size_t size) {
    static const int statuses[] = {200, 400, 403, 500};
    ServiceResponse response;
    // The first byte modulo 4 picks the status, e.g. 0x05 gives 5 % 4 = 1, so 400. An empty input
    // is a 200 with no body, and a one-byte input sets only the status.
    response.status = size ? statuses[data[0] % 4] : 200;
    response.contentType = "application/json";
    if (size > 1)
        response.body =
            QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    return response;
}

void runSync(const ServiceResponse* push, const ServiceResponse* pull) {
    Device& d = device();
    d.reset();
    // A null push pointer means every pushed row is acknowledged. A null pull pointer falls
    // through to the generic answer, as does any other path: ok plus a server time.
    d.client.setResponder([push, pull](const QByteArray&, const QString& path,
                                       const std::optional<QByteArray>& body) {
        if (path.startsWith(QLatin1String("/api/v1/sync/push")))
            return push ? *push : acknowledgeAll(body);
        if (path.startsWith(QLatin1String("/api/v1/sync/pull")) && pull) return *pull;
        return jsonAnswer(RowMap{{"ok", true}, {"server_time", "2025-03-07T15:00:00.000Z"}});
    });
    {
        // The block destroys this SyncService before the second round builds its own.
        SyncService sync(d.database, d.preferences, d.client, d.auth, d.net);
        try {
            testing::waitTask(sync.syncPendingData());
        } catch (const std::exception&) {
            // Refusing a malformed answer is the expected outcome for most inputs.
        }
    }

    // Whatever that answer was, the shop goes on: a clean round and every read.
    d.client.setResponder(
        [](const QByteArray&, const QString& path, const std::optional<QByteArray>& body) {
            if (path.startsWith(QLatin1String("/api/v1/sync/push"))) return acknowledgeAll(body);
            return jsonAnswer(RowMap{{"ok", true}, {"server_time", "2025-03-07T15:00:00.000Z"}});
        });
    // From here on, any exception, whether from the clean sync or from any read the screens rely
    // on, aborts the run.
    try {
        SyncService sync(d.database, d.preferences, d.client, d.auth, d.net);
        testing::waitTask(sync.syncPendingData());
        InventoryRepository(d.database).listProducts();
        SalesRepository sales(d.database, d.roles);
        // Each sale's details and payments are read as well, so rows left orphaned or malformed by
        // the fuzzed answer surface here.
        for (const Sale& sale : sales.listSales()) {
            sales.getSaleDetails(sale.id);
            sales.getSalePayments(sale.id);
        }
        ClientRepository clients(d.database);
        clients.listClients();
        clients.listDebts();
        SupplierRepository suppliers(d.database);
        suppliers.listSuppliers();
        suppliers.listDebts();
    } catch (const std::exception& e) {
        fail("the shop is blocked after this answer", errorText(e));
    }
    const RowMap check = sql::queryOne(d.database.database(), "PRAGMA integrity_check");
    if (check.begin().value() != RowMap("ok"))
        fail("integrity", QString::fromStdString(check.dump()));
}

}  // namespace zivora::fuzzing
