// The synchronisation on a generated busy shop (see busy_shop.h), against a small
// loopback service in this program:
// - a full pull of ~100k rows, paired with a raw bulk insert of the same rows
//   (one transaction, one prepared statement per table);
// - the push after one new sale, to a service that takes changes only, paired with
//   the same push to a service that does not (whole tables); `push_bytes` is the
//   body's size.
// ZIVORA_BENCH_SALES sizes the history (10000 by default), ZIVORA_BENCH_PULL_SALES the
// sales of the pull (4300 by default: about 100k rows with their lines and movements).
#include "busy_shop.h"

#include "core/clock.h"
#include "data/database/app_database.h"
#include "data/database/change_log.h"
#include "data/database/sql.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "services/auth_service.h"
#include "services/connectivity.h"
#include "services/secret_store.h"
#include "services/service_client.h"
#include "services/stored_token.h"
#include "services/sync_service.h"

#include "bench_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using namespace zivora;
using namespace zivora::bench;

// The tables whose row ids the loopback service always acknowledges; rows of any other table are
// acknowledged only when the service takes changes and the push sets change_log.
const char* const kFlagged[] = {"produits",        "mouvements_stock",    "ventes",
                                "vente_paiements", "dettes_fournisseurs", "dettes_clients"};

bool isFlagged(const std::string& table) {
    for (const char* t : kFlagged)
        if (table == t) return true;
    return false;
}

// Answers pushes (acknowledging what it is sent) and pulls (a fixed body).
class LoopbackService : public QObject {
public:
    // Listening on port 0 lets the system pick a free port, which baseUrl reads back. Each
    // accepted socket feeds its bytes to _read, and a socket is deleted once its peer disconnects.
    LoopbackService() {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString baseUrl() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }

    // Sent as the answer to every request that is not a POST; BM_FullPull replaces it with the
    // fixture's body.
    QByteArray pullBody = R"({"ok":true,"data":{},"server_time":"t"})";
    // When false, the service acts as one that wants whole tables: it acknowledges only the
    // flagged tables and leaves push_changes_only out of its answer.
    bool takesChanges = true;
    // The body size of the latest POST, so after a benchmark loop it holds the last iteration's
    // push.
    qint64 lastPushBytes = 0;

private:
    // Bytes build up per socket until the blank line ending the headers and then Content-Length
    // bytes of body have arrived. For example, with the headers ending at index 100 and a length
    // of 20, the buffer needs at least 124 bytes. With no Content-Length header the body is taken
    // as empty.
    void _read(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = buffer.left(end);
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < end + 4 + length) return;
        const QByteArray body = buffer.mid(end + 4, length);
        // The buffer is dropped once a request is complete. The connection then closes, so no
        // socket ever carries a second request.
        m_buffers.erase(socket);
        const QByteArray answer = head.startsWith("POST") ? _push(body) : pullBody;
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
            "Content-Length: " +
            QByteArray::number(answer.size()) + "\r\n\r\n");
        socket->write(answer);
        socket->disconnectFromHost();
    }

    QByteArray _push(const QByteArray& body) {
        lastPushBytes = body.size();
        const RowMap request = RowMap::parse(body.cbegin(), body.cend());
        // The change_log flag defaults to false when the request lacks it. For example, an older
        // service sent "clients" and "ventes" acknowledges only the ventes ids.
        const bool listAll = takesChanges && request.value("change_log", false);
        RowMap synced = RowMap::object();
        for (const auto& [table, rows] : request["data"].items()) {
            if (!listAll && !isFlagged(table)) continue;
            // Each table kept in the answer maps to the array of the ids of the rows it received.
            RowMap& ids = synced[table] = RowMap::array();
            for (const RowMap& row : rows) ids.push_back(row["id"]);
        }
        RowMap answer{{"ok", true}, {"synced_ids", synced}, {"server_time", "t"}};
        if (takesChanges) answer["push_changes_only"] = true;
        return QByteArray::fromStdString(answer.dump());
    }

    QTcpServer m_server;
    std::map<QTcpSocket*, QByteArray> m_buffers;
};

class MemorySecrets final : public SecretStore {
public:
    // Always yields the same token; writeToken and removeToken do nothing.
    QCoro::Task<std::optional<QString>> readToken() override {
        std::optional<QString> copy = QStringLiteral("bench-token");
        co_return copy;
    }
    QCoro::Task<void> writeToken(QString) override { co_return; }
    QCoro::Task<void> removeToken() override { co_return; }
};

class Online final : public Connectivity {
public:
    // Reports a wifi connection on every call, so the synchronisation always finds the device
    // online.
    std::vector<ConnectionKind> currentConnections() const override {
        return {ConnectionKind::wifi};
    }
};

// A device logged in to the loopback service, on its own database file.
struct Device {
    // Members are built in declaration order, not initializer order. So folder exists before prefs
    // takes a path in it, and token is built before client receives it.
    explicit Device(const QString& databasePath, LoopbackService& service)
        : database(databasePath),
          prefs(folder.filePath(QStringLiteral("preferences.ini"))),
          client(service.baseUrl(), token) {
        // The preferences are seeded as an admin of company 7 whose local database belongs to the
        // same company, with a previous synchronisation time already set.
        prefs.setString(prefkeys::authToken, QString::fromLatin1(AuthService::kTokenMarker));
        prefs.setString(prefkeys::authRole, QStringLiteral("admin"));
        prefs.setInt(prefkeys::authCompanyId, 7);
        prefs.setInt(prefkeys::localSqliteCompanyId, 7);
        prefs.setString(prefkeys::lastSyncAt, QStringLiteral("t"));
    }
    // The loopback service answers on this same thread, so the wait has to let events run;
    // QCoro::waitFor does this with a local event loop.
    SyncResult sync(bool full = false) { return QCoro::waitFor(sync_.syncPendingData(full)); }

    QTemporaryDir folder;
    AppDatabase database;
    PreferenceStore prefs;
    MemorySecrets secrets;
    StoredToken token{prefs, secrets};
    ServiceClient client;
    Online online;
    AuthService auth{prefs, token, database, client};
    SyncService sync_{database, prefs, client, auth, online};
};

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    // An unset, non-numeric, zero or negative variable falls back. For example,
    // ZIVORA_BENCH_PULL_SALES=0 gives 4300.
    return ok && value > 0 ? value : fallback;
}

// The service's pull answer for the first sales of the history: every product,
// client and supplier, the sales with their lines, payments and debts, and as
// many movements as lines; keys sorted and flags set, as the service stores rows.
struct PullFixture {
    QByteArray body;
    RowMap parsed;  // the same rows, for the reference
    std::int64_t rows = 0;

    PullFixture() {
        const BusyShopShape shape = busyShopShapeFromEnvironment();
        // The pull can't ask for more sales than the history has. With ZIVORA_BENCH_SALES=2000,
        // the default 4300 becomes 2000.
        const int sales = std::min(envInt("ZIVORA_BENCH_PULL_SALES", 4300), shape.sales);
        SQLite::Database db(busyShopFile(shape).toStdString(), SQLite::OPEN_READONLY);
        const std::string bound = std::to_string(sales);
        // The first sales are those with the lowest rowids. Their lines, payments and client debts
        // are picked through this subquery.
        const std::string saleIds = "(SELECT id FROM ventes WHERE rowid <= " + bound + ")";
        const std::map<std::string, std::string> queries = {
            {"produits", "SELECT * FROM produits"},
            {"clients", "SELECT * FROM clients"},
            {"fournisseurs", "SELECT * FROM fournisseurs"},
            {"dettes_fournisseurs", "SELECT * FROM dettes_fournisseurs"},
            {"ventes", "SELECT * FROM ventes WHERE rowid <= " + bound},
            {"vente_details", "SELECT * FROM vente_details WHERE vente_id IN " + saleIds},
            {"vente_paiements", "SELECT * FROM vente_paiements WHERE vente_id IN " + saleIds},
            {"dettes_clients", "SELECT * FROM dettes_clients WHERE vente_id IN " + saleIds},
            {"mouvements_stock",
             "SELECT * FROM mouvements_stock WHERE rowid <= (SELECT COUNT(*) FROM vente_details "
             "WHERE vente_id IN " +
                 saleIds + ")"},
        };
        RowMap data = RowMap::object();
        for (const char* table :
             {"produits", "mouvements_stock", "ventes", "vente_details", "vente_paiements",
              "fournisseurs", "dettes_fournisseurs", "clients", "dettes_clients"}) {
            RowMap list = RowMap::array();
            // queries.at throws if a table in the list has no query, so the list and the map must
            // name the same tables.
            for (const RowMap& row : sql::query(db, queries.at(table))) {
                // Sorted keys, as the service keeps them.
                RowMap sorted = RowMap::object();
                std::map<std::string, RowMap> byKey;
                // Copying through a std::map puts the keys in ascending order before they go into
                // the row.
                for (const auto& [k, v] : row.items()) byKey[k] = v;
                for (auto& [k, v] : byKey) sorted[k] = v;
                // Only rows with an is_synced column get it, set to 1.
                if (sorted.contains("is_synced")) sorted["is_synced"] = 1;
                list.push_back(std::move(sorted));
                ++rows;
            }
            data[table] = std::move(list);
        }
        parsed = RowMap{{"ok", true},
                        {"message", ""},
                        {"data", data},
                        {"deletions", RowMap::array()},
                        {"server_time", "t2"}};
        // Serialised once, so every pull iteration is sent the same bytes.
        body = QByteArray::fromStdString(parsed.dump());
    }
};

PullFixture& pullFixture() {
    // Built at the first call, before either pull benchmark's loop starts. Both benchmarks then
    // share it, and its construction is never timed.
    static PullFixture instance;
    return instance;
}

// A fresh database file (schema, indexes, change log) for one run.
QString freshDatabase(QTemporaryDir& folder, int run) {
    const QString path = folder.filePath(QStringLiteral("pull_%1.db").arg(run));
    // The temporary AppDatabase creates the file with its schema and closes it at the end of the
    // statement. The run number gives each iteration an empty file of its own.
    AppDatabase(path).database();
    return path;
}

void BM_FullPull(benchmark::State& state) {
    PullFixture& fixture = pullFixture();
    LoopbackService service;
    service.pullBody = fixture.body;
    QTemporaryDir folder;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The device and its fresh database are set up outside the timing; only the full pull is
        // measured.
        Device device(freshDatabase(folder, ++run), service);
        state.ResumeTiming();
        benchmark::DoNotOptimize(device.sync(true).pulled);
    }
    // The row count and body size come from the fixture and are the same on every iteration.
    state.counters["rows"] = static_cast<double>(fixture.rows);
    state.counters["body_MB"] = static_cast<double>(fixture.body.size()) / 1e6;
}
BENCHMARK(BM_FullPull)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same rows, already in memory, bound to one prepared statement
// per table in one transaction (with the received-rows marker, so the change log's
// triggers do what they do during a pull).
void BM_RawBulkInsertOfThePulledRows(benchmark::State& state) {
    PullFixture& fixture = pullFixture();
    QTemporaryDir folder;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AppDatabase database(freshDatabase(folder, ++run));
        SQLite::Database& db = database.database();
        state.ResumeTiming();
        // The received-rows marker is set inside the transaction and cleared before the commit, so
        // it covers every insert.
        SQLite::Transaction tx(db);
        changelog::setApplyingReceived(db, true);
        for (const auto& [table, rows] : fixture.parsed["data"].items()) {
            if (rows.empty()) continue;
            std::string columns;
            std::string marks;
            // The column list comes from the first row. Binding by position assumes every row of
            // the table has the same keys in the same order, which holds because the fixture sorts
            // each row's keys from one query per table.
            for (const auto& [key, value] : rows[0].items()) {
                if (!columns.empty()) columns += ", ";
                columns += sql::quoteIdentifier(key);
                marks += marks.empty() ? "?" : ", ?";
            }
            SQLite::Statement insert(db, "INSERT OR REPLACE INTO " + sql::quoteIdentifier(table) +
                                             " (" + columns + ") VALUES (" + marks + ")");
            for (const RowMap& row : rows) {
                // Resetting lets one prepared statement serve every row of the table.
                insert.reset();
                int i = 0;
                for (const auto& [key, value] : row.items()) sql::bindValue(insert, ++i, value);
                insert.exec();
            }
        }
        changelog::setApplyingReceived(db, false);
        tx.commit();
    }
    state.counters["rows"] = static_cast<double>(fixture.rows);
}
BENCHMARK(BM_RawBulkInsertOfThePulledRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// A device with the whole history, synchronised once, then one sale per iteration.
void pushAfterOneSale(benchmark::State& state, bool takesChanges) {
    const BusyShopShape shape = busyShopShapeFromEnvironment();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("device.db"));
    // The target is a new name in an empty temporary folder, so the copy is never blocked by an
    // existing file.
    QFile::copy(busyShopFile(shape), path);
    LoopbackService service;
    service.takesChanges = takesChanges;
    Device device(path, service);
    // This first synchronisation pushes the whole history. Its size is kept as first_push_bytes,
    // apart from the per-sale pushes.
    device.sync();  // everything goes up once
    const qint64 firstPush = service.lastPushBytes;
    AnyRole role;
    SalesRepository sales(device.database, role);
    // A three-line sale.
    std::vector<SaleInputItem> items;
    // The sale uses the three products with the lowest ids, one of each.
    for (const RowMap& row :
         sql::query(device.database.database(), "SELECT id FROM produits ORDER BY id LIMIT 3"))
        items.push_back(
            SaleInputItem{QString::fromStdString(row["id"].get<std::string>()), 1, std::nullopt});
    for (auto _ : state) {
        state.PauseTiming();
        // The sale is recorded outside the timing, so each iteration measures only the
        // synchronisation that pushes it.
        sales.sellCash(items);
        state.ResumeTiming();
        device.sync();
    }
    // The size of the last iteration's push, which carries just one new sale.
    state.counters["push_bytes"] = static_cast<double>(service.lastPushBytes);
    state.counters["first_push_bytes"] = static_cast<double>(firstPush);
}

void BM_PushAfterOneSale_ServiceTakesChanges(benchmark::State& state) {
    // The service acknowledges every table pushed with the change log and answers
    // push_changes_only.
    pushAfterOneSale(state, true);
}
BENCHMARK(BM_PushAfterOneSale_ServiceTakesChanges)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PushAfterOneSale_OlderService(benchmark::State& state) {
    // The service acknowledges only the flagged tables and never answers push_changes_only.
    pushAfterOneSale(state, false);
}
BENCHMARK(BM_PushAfterOneSale_OlderService)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
