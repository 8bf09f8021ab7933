#include "data/database/sales_search.h"

#include "core/logging.h"
#include "data/database/sql.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <exception>
#include <set>
#include <string>
#include <vector>

namespace zivora::sales_search {

namespace {

// The time part of each sale's date, beside its id; rid is the sale's rowid.
const char* const kSource =
    "CREATE VIEW IF NOT EXISTS local_sales_lookup_source AS "
    "SELECT rowid AS rid, id, substr(date, 11) AS heure FROM ventes";

// detail=none and columnsize=0: only which sales hold each trigram is stored, the
// smallest index a LIKE can use (SQLite rechecks every row anyway).
const char* const kTable =
    "CREATE VIRTUAL TABLE IF NOT EXISTS local_sales_lookup USING fts5(id, heure, "
    "content='local_sales_lookup_source', content_rowid='rid', tokenize='trigram', "
    "detail='none', columnsize=0)";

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
         "INSERT INTO local_sales_lookup (rowid, id, heure) VALUES (NEW.rowid, NEW.id, "
         "substr(NEW.date, 11));\nEND"},
        {"local_search_sale_delete",
         "CREATE TRIGGER local_search_sale_delete AFTER DELETE ON ventes BEGIN\n"
         "INSERT INTO local_sales_lookup (local_sales_lookup, rowid, id, heure) VALUES "
         "('delete', OLD.rowid, OLD.id, substr(OLD.date, 11));\nEND"},
        {"local_search_sale_update",
         "CREATE TRIGGER local_search_sale_update AFTER UPDATE OF id, date ON ventes BEGIN\n"
         "INSERT INTO local_sales_lookup (local_sales_lookup, rowid, id, heure) VALUES "
         "('delete', OLD.rowid, OLD.id, substr(OLD.date, 11));\n"
         "INSERT INTO local_sales_lookup (rowid, id, heure) VALUES (NEW.rowid, NEW.id, "
         "substr(NEW.date, 11));\nEND"},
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
    if (presentTriggers(db) != static_cast<int>(triggers().size()) ||
        !sql::tableExists(db, "local_sales_lookup"))
        return false;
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
    if (isCurrent(db)) return;
    for (const Trigger& t : triggers()) db.exec(std::string("DROP TRIGGER IF EXISTS ") + t.name);
    // The first version's index (ids and whole dates), and ours if an older build
    // wrote sales without keeping it: made again from the sales.
    db.exec("DROP TABLE IF EXISTS local_sales_search");
    db.exec("DROP TABLE IF EXISTS local_sales_lookup");
    db.exec(kSource);
    db.exec(kTable);
    // Merges run outside the writes (mergeStep, on a worker), never inside a sale's
    // commit; kept in the table's own configuration.
    db.exec("INSERT INTO local_sales_lookup (local_sales_lookup, rank) VALUES ('automerge', 0)");
    for (const Trigger& t : triggers()) db.exec(t.sql);
    db.exec("INSERT INTO local_sales_lookup (local_sales_lookup) VALUES ('rebuild')");
    // One segment to start from: a search reads one b-tree per segment.
    db.exec("INSERT INTO local_sales_lookup (local_sales_lookup) VALUES ('optimize')");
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
    return presentTriggers(db) == static_cast<int>(triggers().size()) &&
           sql::tableExists(db, "local_sales_lookup");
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

namespace {

constexpr std::size_t kMostDatePrefixes = 5000;
constexpr std::size_t kMostDays = 20000;

// LOWER() and LIKE fold ASCII letters only.
std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Above every text that starts with `prefix`: no UTF-8 text holds the byte 0xFF, and
// SQLite compares text byte by byte.
std::string pastPrefix(const std::string& prefix) {
    return prefix + '\xFF';
}

// Every spelling of `rest`'s start that LIKE takes for it (ASCII letters in either
// case), up to its fourth letter; the ranges they start cover every date whose rest
// is `rest` whatever its case.
std::vector<std::string> spellings(const std::string& rest) {
    std::vector<std::string> out{std::string()};
    int letters = 0;
    for (const char c : rest) {
        const bool letter = c >= 'a' && c <= 'z';
        if (letter && ++letters > 4) break;
        std::vector<std::string> next;
        for (const std::string& head : out) {
            next.push_back(head + c);
            if (letter) next.push_back(head + static_cast<char>(c - 'a' + 'A'));
        }
        out = std::move(next);
    }
    return out;
}

}  // namespace

std::vector<std::string> datePrefixes(SQLite::Database& db, const QString& term) {
    const std::string t = term.toStdString();
    if (t.find_first_of("%_") != std::string::npos) return {std::string()};
    std::set<std::string> prefixes;
    // The days one after the other, each found with one seek of the date index (every
    // blob sorts after every text: x'' bounds the text dates).
    SQLite::Statement lowest(
        db,
        "SELECT substr(date, 1, 10) FROM ventes WHERE date >= '' AND date < x'' "
        "ORDER BY date LIMIT 1");
    SQLite::Statement next(db,
                           "SELECT substr(date, 1, 10) FROM ventes WHERE date > ? AND date < x'' "
                           "ORDER BY date LIMIT 1");
    std::string after;
    std::size_t days = 0;
    for (bool first = true;; first = false) {
        // A history of so many days (or of dates that are not days) is read whole.
        if (++days > kMostDays) return {std::string()};
        SQLite::Statement& seek = first ? lowest : next;
        if (!first) {
            next.reset();
            next.bind(1, after);
        }
        if (!seek.executeStep()) break;
        const std::string day = seek.getColumn(0).getString();
        const bool full = sqlite3_strlike("__________", day.c_str(), 0) == 0;
        // A full day: every date that starts with it is that day's. A shorter date is
        // a day of its own, and the next date may start with it.
        after = full ? pastPrefix(day) : day;
        const std::string lowered = asciiLower(day);
        if (lowered.find(t) != std::string::npos) {
            prefixes.insert(day);
            continue;
        }
        if (!full) continue;  // nothing after it for the term to run on into
        // The term starts in the day's last characters and goes on into the time.
        for (std::size_t split = 1; split < t.size() && split <= lowered.size(); ++split) {
            if (!endsWith(lowered, t.substr(0, split))) continue;
            for (const std::string& start : spellings(t.substr(split)))
                prefixes.insert(day + start);
        }
    }
    // So many ranges (a long history and a short term) cost more than one read of the
    // whole date index, and would not fit in one statement's parameters.
    if (prefixes.size() > kMostDatePrefixes) return {std::string()};
    return {prefixes.begin(), prefixes.end()};
}

bool mergeStep(SQLite::Database& db, int pages) {
    // FTS5 writes at least two rows when a merge did something (its structure record
    // and a segment); fewer means nothing was left to merge.
    const int before = sqlite3_total_changes(db.getHandle());
    SQLite::Statement merge(
        db, "INSERT INTO local_sales_lookup (local_sales_lookup, rank) VALUES ('merge', ?)");
    merge.bind(1, pages);
    merge.exec();
    return sqlite3_total_changes(db.getHandle()) - before >= 2;
}

}  // namespace zivora::sales_search
