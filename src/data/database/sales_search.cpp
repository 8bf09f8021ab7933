#include "data/database/sales_search.h"

#include "core/logging.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <exception>
#include <string>
#include <vector>

namespace zivora::sales_search {

namespace {

// detail=none and columnsize=0: only which sales hold each trigram is stored, the
// smallest index a LIKE can use (SQLite rechecks every row anyway).
const char* const kTable =
    "CREATE VIRTUAL TABLE IF NOT EXISTS local_sales_search USING fts5(id, date, "
    "content='ventes', content_rowid='rowid', tokenize='trigram', detail='none', "
    "columnsize=0)";

const char* const kVersionKey = "sales_search_version";

struct Trigger {
    const char* name;
    const char* sql;
};

// Recursive triggers are on for the connection (see AppDatabase), so a row that
// INSERT OR REPLACE removes also leaves the index.
const std::vector<Trigger>& triggers() {
    static const std::vector<Trigger> defs = {
        {"local_search_sale_insert",
         "CREATE TRIGGER local_search_sale_insert AFTER INSERT ON ventes BEGIN\n"
         "INSERT INTO local_sales_search (rowid, id, date) VALUES (NEW.rowid, NEW.id, "
         "NEW.date);\nEND"},
        {"local_search_sale_delete",
         "CREATE TRIGGER local_search_sale_delete AFTER DELETE ON ventes BEGIN\n"
         "INSERT INTO local_sales_search (local_sales_search, rowid, id, date) VALUES "
         "('delete', OLD.rowid, OLD.id, OLD.date);\nEND"},
        {"local_search_sale_update",
         "CREATE TRIGGER local_search_sale_update AFTER UPDATE OF id, date ON ventes BEGIN\n"
         "INSERT INTO local_sales_search (local_sales_search, rowid, id, date) VALUES "
         "('delete', OLD.rowid, OLD.id, OLD.date);\n"
         "INSERT INTO local_sales_search (rowid, id, date) VALUES (NEW.rowid, NEW.id, "
         "NEW.date);\nEND"},
    };
    return defs;
}

int presentTriggers(SQLite::Database& db) {
    int present = 0;
    SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'");
    while (names.executeStep()) {
        const std::string name = names.getColumn(0).getString();
        for (const Trigger& t : triggers())
            if (name == t.name) ++present;
    }
    return present;
}

bool isCurrent(SQLite::Database& db) {
    if (presentTriggers(db) != static_cast<int>(triggers().size())) return false;
    SQLite::Statement version(db, "SELECT value FROM local_meta WHERE key = ?");
    version.bind(1, kVersionKey);
    return version.executeStep() && version.getColumn(0).getString() == std::to_string(kVersion);
}

// Whether this SQLite has FTS5 with the trigram tokenizer, tried on a throwaway
// table of the connection's temporary schema.
bool sqliteHasTrigrams(SQLite::Database& db) {
    try {
        db.exec("CREATE VIRTUAL TABLE temp.local_search_probe USING fts5(x, tokenize='trigram')");
        db.exec("DROP TABLE temp.local_search_probe");
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcData).noquote()
            << "no FTS5 trigram index for the sales history search:" << e.what();
        return false;
    }
}

}  // namespace

void ensure(SQLite::Database& db) {
    if (!sqliteHasTrigrams(db)) {
        // Triggers naming a table this SQLite cannot write would refuse every sale.
        for (const Trigger& t : triggers())
            db.exec(std::string("DROP TRIGGER IF EXISTS ") + t.name);
        return;
    }
    db.exec(kTable);
    if (isCurrent(db)) return;
    for (const Trigger& t : triggers()) db.exec(std::string("DROP TRIGGER IF EXISTS ") + t.name);
    for (const Trigger& t : triggers()) db.exec(t.sql);
    db.exec("INSERT INTO local_sales_search (local_sales_search) VALUES ('rebuild')");
    SQLite::Statement mark(db, "INSERT OR REPLACE INTO local_meta (key, value) VALUES (?, ?)");
    mark.bind(1, kVersionKey);
    mark.bind(2, std::to_string(kVersion));
    mark.exec();
}

bool needsRebuild(SQLite::Database& db) {
    if (!sqliteHasTrigrams(db)) return false;
    try {
        return !isCurrent(db);
    } catch (const SQLite::Exception&) {
        return true;  // no local_meta yet
    }
}

bool isAvailable(SQLite::Database& db) {
    return presentTriggers(db) == static_cast<int>(triggers().size());
}

bool canServe(const QString& term) {
    int run = 0;
    for (const QChar c : term) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_')) {
            run = 0;
        } else if (!c.isLowSurrogate() && ++run >= 3) {
            return true;
        }
    }
    return false;
}

}  // namespace zivora::sales_search
