// A store file written by the previous version of the service (schema 1: no stock columns)
// opened by this one.
#include "service_fixture.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace zivora::server::testing {
namespace {

json productJson(int stock, const std::string& updatedAt) {
    return json{{"created_at", "2026-12-01T08:00:00.000"},
                {"id", "p1"},
                {"is_synced", 1},
                {"nom", "Riz 25 kg"},
                {"prix_achat", 900.0},
                {"prix_vente", 1100.0},
                {"quantite_stock", stock},
                {"updated_at", updatedAt}};
}

json movementJson(const std::string& id, const std::string& type, int quantity) {
    return json{{"date", "2026-12-01T09:00:00.000"},
                {"id", id},
                {"is_synced", 1},
                {"produit_id", "p1"},
                {"quantite", quantity},
                {"type", type}};
}

// The file as the previous version left it: a product counted 7 by the till after an entry
// of 10 and a sale of 3, both movements stored.
void writeVersionOneStore(const std::string& file) {
    SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(R"(CREATE TABLE companies (
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL UNIQUE COLLATE NOCASE,
        is_active INTEGER NOT NULL DEFAULT 1,
        block_message TEXT NOT NULL DEFAULT '',
        block_code TEXT NOT NULL DEFAULT '',
        change_clock INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL))");
    db.exec(R"(CREATE TABLE users (
        id INTEGER PRIMARY KEY,
        company_id INTEGER NOT NULL REFERENCES companies(id),
        login TEXT NOT NULL UNIQUE COLLATE NOCASE,
        name TEXT NOT NULL,
        role TEXT NOT NULL,
        is_active INTEGER NOT NULL DEFAULT 1,
        password_hash TEXT NOT NULL,
        created_at TEXT NOT NULL))");
    db.exec(R"(CREATE TABLE tokens (
        token_digest TEXT PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id),
        created_at TEXT NOT NULL,
        revoked_at TEXT))");
    db.exec(R"(CREATE TABLE sync_rows (
        company_id INTEGER NOT NULL REFERENCES companies(id),
        table_name TEXT NOT NULL,
        row_id TEXT NOT NULL,
        data TEXT NOT NULL,
        change_stamp INTEGER NOT NULL,
        is_deleted INTEGER NOT NULL DEFAULT 0,
        PRIMARY KEY (company_id, table_name, row_id)) WITHOUT ROWID)");
    db.exec("CREATE INDEX sync_rows_by_change ON sync_rows (company_id, change_stamp)");
    db.exec(R"(CREATE TABLE announcements (
        id INTEGER PRIMARY KEY,
        company_id INTEGER REFERENCES companies(id),
        title TEXT NOT NULL,
        body TEXT NOT NULL,
        published_at TEXT NOT NULL))");
    db.exec(
        "INSERT INTO companies (id, name, change_clock, created_at) "
        "VALUES (1, 'Boutique', 1000, '2026-12-01T08:00:00.000Z')");
    db.exec(
        "INSERT INTO users (id, company_id, login, name, role, password_hash, created_at) "
        "VALUES (1, 1, 'marie', 'Marie', 'admin', 'h', '2026-12-01T08:00:00.000Z')");
    db.exec(
        "INSERT INTO tokens (token_digest, user_id, created_at) "
        "VALUES ('old-session', 1, '2026-12-01T08:00:00.000Z')");
    SQLite::Statement row(db,
                          "INSERT INTO sync_rows (company_id, table_name, row_id, data, "
                          "change_stamp) VALUES (1, ?, ?, ?, ?)");
    const SyncRow rows[] = {
        {"produits", "p1", productJson(7, "2026-12-01T09:00:00.000").dump()},
        {"mouvements_stock", "m-in", movementJson("m-in", "ENTREE", 10).dump()},
        {"mouvements_stock", "m-out", movementJson("m-out", "SORTIE", 3).dump()},
    };
    int stamp = 900;
    for (const SyncRow& r : rows) {
        row.reset();
        row.bind(1, r.table);
        row.bind(2, r.id);
        row.bind(3, r.json);
        row.bind(4, stamp++);
        row.exec();
    }
    db.exec("PRAGMA user_version=1");
}

// Everything stored stays, and stock derivation starts from what the file held: the
// starting stock is the stored 7 less the movements held (7), so a later sale of 1 leaves 6,
// and a till that still counts 9 gets 6 back.
TEST(StoreUpgrade, AVersionOneFileKeepsItsRowsAndDerivesStockFromThem) {
    TempDir dir;
    const std::string file = SqliteStore::fileIn(dir.path().string());
    writeVersionOneStore(file);
    {
        SqliteStore store(file);
        const PullResult all = store.pull(1, std::nullopt);
        EXPECT_EQ(all.rows.size(), 3u);
        EXPECT_GE(all.cursor, 1000);  // the clock came along: cursors handed out stay valid
        // A session opened before keeps working with a number of its own, and rows stored
        // before say nobody's: every device pulls them.
        const auto old = store.findSession("old-session");
        ASSERT_TRUE(old.has_value());
        EXPECT_GT(old->sessionId, 0);
        store.addToken("new-session", 1);
        EXPECT_GT(store.findSession("new-session")->sessionId, old->sessionId);
        EXPECT_EQ(store.pull(1, 0, old->sessionId).rows.size(), 3u);

        json sale = movementJson("m-sale", "SORTIE", 1);
        sale["is_synced"] = 0;
        const PushOutcome first = store.applyPush(1, {{"mouvements_stock", "m-sale", sale.dump()}});
        EXPECT_TRUE(first.refused.empty());
        ASSERT_EQ(first.stale.size(), 1u);
        EXPECT_EQ(json::parse(first.stale[0].json).at("quantite_stock"), 6);

        // A till that never saw the sale of 3 pushes its own count: the derived stock stands.
        json product = productJson(9, "2026-12-02T09:00:00.000");
        product["is_synced"] = 0;
        const PushOutcome second = store.applyPush(1, {{"produits", "p1", product.dump()}});
        ASSERT_EQ(second.stale.size(), 1u);
        EXPECT_EQ(json::parse(second.stale[0].json).at("quantite_stock"), 6);
    }
    // Opened again: already upgraded, nothing redone.
    {
        SqliteStore store(file);
        const PullResult all = store.pull(1, std::nullopt);
        EXPECT_EQ(all.rows.size(), 4u);
        for (const SyncRow& r : all.rows) {
            if (r.table == "produits") {
                EXPECT_EQ(json::parse(r.json).at("quantite_stock"), 6);
            }
        }
    }
    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 4);
    // A file from a later version is refused rather than written in a form it cannot read.
    db.exec("PRAGMA user_version=5");
    EXPECT_THROW(SqliteStore{file}, std::runtime_error);
}

}  // namespace
}  // namespace zivora::server::testing
