#include "data/database/sales_summary.h"

#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/database/unit_of_work.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDate>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zivora::sales_summary {

namespace {

const char* const kDaysTable =
    "CREATE TABLE IF NOT EXISTS local_sales_days (\n"
    "  day TEXT NOT NULL,\n"
    "  type TEXT NOT NULL,\n"
    "  sales_count INTEGER NOT NULL,\n"
    "  total_micro INTEGER NOT NULL,\n"
    "  remaining_micro INTEGER NOT NULL,\n"
    "  PRIMARY KEY (day, type)\n"
    ") WITHOUT ROWID";

const char* const kProductsTable =
    "CREATE TABLE IF NOT EXISTS local_sales_day_products (\n"
    "  day TEXT NOT NULL,\n"
    "  type TEXT NOT NULL,\n"
    "  produit_id TEXT NOT NULL,\n"
    "  line_count INTEGER NOT NULL,\n"
    "  quantity INTEGER NOT NULL,\n"
    "  revenue_micro INTEGER NOT NULL,\n"
    "  PRIMARY KEY (day, type, produit_id)\n"
    ") WITHOUT ROWID";

// The credit sales' sums by client: a sale counts under each client whose debt names
// it, as in the reports' join of the sales with the client debts.
const char* const kClientsTable =
    "CREATE TABLE IF NOT EXISTS local_sales_day_clients (\n"
    "  day TEXT NOT NULL,\n"
    "  type TEXT NOT NULL,\n"
    "  client_id TEXT NOT NULL,\n"
    "  sales_count INTEGER NOT NULL,\n"
    "  total_micro INTEGER NOT NULL,\n"
    "  remaining_micro INTEGER NOT NULL,\n"
    "  PRIMARY KEY (day, type, client_id)\n"
    ") WITHOUT ROWID";

// The same sums by month, kept from the day rows by their own triggers, so that a
// long period reads its whole months here and only its ends by day.
const char* const kMonthsTable =
    "CREATE TABLE IF NOT EXISTS local_sales_month_products (\n"
    "  month TEXT NOT NULL,\n"
    "  type TEXT NOT NULL,\n"
    "  produit_id TEXT NOT NULL,\n"
    "  line_count INTEGER NOT NULL,\n"
    "  quantity INTEGER NOT NULL,\n"
    "  revenue_micro INTEGER NOT NULL,\n"
    "  PRIMARY KEY (month, type, produit_id)\n"
    ") WITHOUT ROWID";

const char* const kMetaTable =
    "CREATE TABLE IF NOT EXISTS local_meta (key TEXT PRIMARY KEY, value TEXT)";

const char* const kVersionKey = "sales_summary_version";
// Present while a rebuild is pending: days at or after its value are rebuilt (a
// null value: none yet).
const char* const kPendingKey = "sales_summary_rebuild_below";

// An amount in whole millionths of a gourde.
std::string micro(const std::string& amount) {
    return "CAST(ROUND((" + amount + ") * 1000000.0) AS INTEGER)";
}

const char* const kAddToDays =
    " ON CONFLICT (day, type) DO UPDATE SET sales_count = sales_count + excluded.sales_count, "
    "total_micro = total_micro + excluded.total_micro, "
    "remaining_micro = remaining_micro + excluded.remaining_micro;\n";

const char* const kAddToProducts =
    " ON CONFLICT (day, type, produit_id) DO UPDATE SET "
    "line_count = line_count + excluded.line_count, quantity = quantity + excluded.quantity, "
    "revenue_micro = revenue_micro + excluded.revenue_micro;\n";

const char* const kAddToClients =
    " ON CONFLICT (day, type, client_id) DO UPDATE SET sales_count = sales_count + "
    "excluded.sales_count, total_micro = total_micro + excluded.total_micro, "
    "remaining_micro = remaining_micro + excluded.remaining_micro;\n";

// Adds (sign "") or takes away (sign "-") one sale row, as `row` (NEW or OLD) holds
// it, with the lines and the client debts that name it.
std::string saleRow(const std::string& row, const std::string& sign) {
    return "INSERT INTO local_sales_days (day, type, sales_count, total_micro, remaining_micro) "
           "VALUES (substr(" +
           row + ".date, 1, 10), " + row + ".type, " + sign + "1, " + sign + micro(row + ".total") +
           ", " + sign + micro(row + ".solde_restant") + ")" + kAddToDays +
           "INSERT INTO local_sales_day_products (day, type, produit_id, line_count, quantity, "
           "revenue_micro) SELECT substr(" +
           row + ".date, 1, 10), " + row + ".type, d.produit_id, " + sign + "COUNT(*), " + sign +
           "SUM(d.quantite), " + sign + "SUM(" + micro("d.quantite * d.prix_unitaire") +
           ") FROM vente_details d WHERE d.vente_id = " + row + ".id GROUP BY d.produit_id" +
           kAddToProducts +
           "INSERT INTO local_sales_day_clients (day, type, client_id, sales_count, total_micro, "
           "remaining_micro) SELECT substr(" +
           row + ".date, 1, 10), " + row + ".type, c.client_id, " + sign + "COUNT(*), " + sign +
           "COUNT(*) * " + micro(row + ".total") + ", " + sign + "COUNT(*) * " +
           micro(row + ".solde_restant") + " FROM dettes_clients c WHERE c.vente_id = " + row +
           ".id GROUP BY c.client_id" + kAddToClients;
}

// Adds or takes away one client debt's link to its sale (a debt without a sale here
// counts nowhere, as in the reports' join).
std::string debtRow(const std::string& row, const std::string& sign) {
    return "INSERT INTO local_sales_day_clients (day, type, client_id, sales_count, total_micro, "
           "remaining_micro) SELECT substr(v.date, 1, 10), v.type, " +
           row + ".client_id, " + sign + "1, " + sign + micro("v.total") + ", " + sign +
           micro("v.solde_restant") + " FROM ventes v WHERE v.id = " + row + ".vente_id" +
           kAddToClients;
}

// Adds or takes away one line, under the day and type of the sale it names (a line
// whose sale is not here counts nowhere, as in the reports' join).
std::string lineRow(const std::string& row, const std::string& sign) {
    return "INSERT INTO local_sales_day_products (day, type, produit_id, line_count, quantity, "
           "revenue_micro) SELECT substr(v.date, 1, 10), v.type, " +
           row + ".produit_id, " + sign + "1, " + sign + row + ".quantite, " + sign +
           micro(row + ".quantite * " + row + ".prix_unitaire") +
           " FROM ventes v WHERE v.id = " + row + ".vente_id" + kAddToProducts;
}

// Adds (sign "") or takes away (sign "-") one day row to its month.
std::string monthRow(const std::string& row, const std::string& sign) {
    return "INSERT INTO local_sales_month_products (month, type, produit_id, line_count, "
           "quantity, revenue_micro) VALUES (substr(" +
           row + ".day, 1, 7), " + row + ".type, " + row + ".produit_id, " + sign + row +
           ".line_count, " + sign + row + ".quantity, " + sign + row +
           ".revenue_micro) ON CONFLICT (month, type, produit_id) DO UPDATE SET "
           "line_count = line_count + excluded.line_count, quantity = quantity + "
           "excluded.quantity, revenue_micro = revenue_micro + excluded.revenue_micro;\n";
}

struct Trigger {
    std::string name;
    std::string sql;
};

// The insert, delete and update triggers of `table` (`kind` names them), which add
// the new row, take away the old one, or both; an update counts only when one of
// `updateOf` changes (every column when empty).
void addRowTriggers(std::vector<Trigger>& defs, const std::string& kind, const std::string& table,
                    const std::string& updateOf,
                    std::string (*row)(const std::string&, const std::string&)) {
    const std::string name = "local_summary_" + kind + "_";
    const std::string on = " ON " + table + " BEGIN\n";
    defs.push_back({name + "insert", "CREATE TRIGGER " + name + "insert AFTER INSERT" + on +
                                         row("NEW", "") + "END"});
    defs.push_back({name + "delete", "CREATE TRIGGER " + name + "delete AFTER DELETE" + on +
                                         row("OLD", "-") + "END"});
    defs.push_back({name + "update", "CREATE TRIGGER " + name + "update AFTER UPDATE" +
                                         (updateOf.empty() ? "" : " OF " + updateOf) + on +
                                         row("OLD", "-") + row("NEW", "") + "END"});
}

const std::vector<Trigger>& triggers() {
    // Recursive triggers are on for the connection (see AppDatabase), so a row that
    // INSERT OR REPLACE removes also goes through the delete triggers.
    static const std::vector<Trigger> defs = [] {
        std::vector<Trigger> all;
        addRowTriggers(all, "sale", "ventes", "id, type, total, solde_restant, date", saleRow);
        addRowTriggers(all, "line", "vente_details",
                       "vente_id, produit_id, quantite, prix_unitaire", lineRow);
        addRowTriggers(all, "debt", "dettes_clients", "vente_id, client_id", debtRow);
        addRowTriggers(all, "month", "local_sales_day_products", "", monthRow);
        return all;
    }();
    return defs;
}

bool isCurrent(SQLite::Database& db) {
    int present = 0;
    int tables = 0;
    {
        SQLite::Statement names(
            db, "SELECT name, type FROM sqlite_master WHERE type IN ('trigger', 'table')");
        while (names.executeStep()) {
            const std::string name = names.getColumn(0).getString();
            if (names.getColumn(1).getString() == "table") {
                if (name == "local_sales_days" || name == "local_sales_day_products" ||
                    name == "local_sales_month_products" || name == "local_sales_day_clients")
                    ++tables;
                continue;
            }
            for (const Trigger& t : triggers())
                if (name == t.name) ++present;
        }
    }
    if (present != static_cast<int>(triggers().size()) || tables != 4) return false;
    SQLite::Statement version(db, "SELECT value FROM local_meta WHERE key = ?");
    version.bind(1, kVersionKey);
    return version.executeStep() && version.getColumn(0).getString() == std::to_string(kVersion);
}

// Adds the sums of the sales dated from `from` and before `below` (each bound only
// when given), with their lines.
// CROSS JOIN keeps the sales first: SQLite then finds a day's sales by the date
// index and their lines by the sale index, where it would otherwise read every line.
void insertSums(SQLite::Database& db, const std::optional<std::string>& from,
                const std::optional<std::string>& below, bool products = true) {
    std::string range;
    if (from) range += " AND v.date >= :from";
    if (below) range += " AND v.date < :below";
    if (!range.empty()) range.replace(0, 4, " WHERE");
    const auto run = [&](const std::string& text) {
        SQLite::Statement insert(db, text);
        if (from) insert.bind(":from", *from);
        if (below) insert.bind(":below", *below);
        insert.exec();
    };
    run("INSERT INTO local_sales_days (day, type, sales_count, total_micro, remaining_micro) "
        "SELECT substr(v.date, 1, 10), v.type, COUNT(*), SUM(" +
        micro("v.total") + "), SUM(" + micro("v.solde_restant") + ") FROM ventes v" + range +
        " GROUP BY substr(v.date, 1, 10), v.type");
    if (products)
        run("INSERT INTO local_sales_day_products (day, type, produit_id, line_count, quantity, "
            "revenue_micro) SELECT substr(v.date, 1, 10), v.type, d.produit_id, COUNT(*), "
            "SUM(d.quantite), SUM(" +
            micro("d.quantite * d.prix_unitaire") +
            ") FROM ventes v CROSS JOIN vente_details d ON d.vente_id = v.id" + range +
            " GROUP BY substr(v.date, 1, 10), v.type, d.produit_id");
    run("INSERT INTO local_sales_day_clients (day, type, client_id, sales_count, total_micro, "
        "remaining_micro) SELECT substr(v.date, 1, 10), v.type, c.client_id, COUNT(*), SUM(" +
        micro("v.total") + "), SUM(" + micro("v.solde_restant") +
        ") FROM ventes v CROSS JOIN dettes_clients c ON c.vente_id = v.id" + range +
        " GROUP BY substr(v.date, 1, 10), v.type, c.client_id");
}

}  // namespace

// The product sums of the whole history from one pass over the sales and one over
// their lines in file order, summed in memory: the join through the lines' index reads
// the lines in the sales' order, one seek each, and costs several times more at a
// million sales. Reads only, so it may run on a connection of its own beside a writer.
// Empty when a value is not of the type the SQL's sums assume (an id that is not text,
// a fractional quantity, a sum past 64 bits): SQLite then does it.
struct ProductSums {
    struct Sums {
        std::int64_t lines = 0;
        std::int64_t quantity = 0;
        std::int64_t revenue = 0;
    };
    std::vector<std::pair<std::string, std::string>> dayTypes;  // (day, type)
    std::vector<std::string> products;
    std::unordered_map<std::uint64_t, Sums> groups;  // day type << 32 | product
};

std::shared_ptr<const ProductSums> readProductSums(SQLite::Database& db) {
    auto out = std::make_shared<ProductSums>();
    auto& dayTypes = out->dayTypes;
    auto& products = out->products;
    auto& groups = out->groups;
    std::map<std::pair<std::string, std::string>, std::uint32_t> dayTypeIndex;
    std::unordered_map<std::string, std::uint32_t> saleDayType;
    {
        SQLite::Statement sales(db, "SELECT id, substr(date, 1, 10), type FROM ventes");
        while (sales.executeStep()) {
            const SQLite::Column id = sales.getColumn(0);
            if (id.isNull()) continue;  // matches no line
            const SQLite::Column day = sales.getColumn(1);
            const SQLite::Column type = sales.getColumn(2);
            if (!id.isText() || !day.isText() || !type.isText()) return nullptr;
            auto key = std::make_pair(day.getString(), type.getString());
            auto found = dayTypeIndex.find(key);
            if (found == dayTypeIndex.end()) {
                found =
                    dayTypeIndex.emplace(key, static_cast<std::uint32_t>(dayTypes.size())).first;
                dayTypes.push_back(std::move(key));
            }
            saleDayType.emplace(id.getString(), found->second);
        }
    }
    std::unordered_map<std::string, std::uint32_t> productIndex;
    SQLite::Statement lines(db, "SELECT vente_id, produit_id, quantite, " +
                                    micro("quantite * prix_unitaire") + " FROM vente_details");
    while (lines.executeStep()) {
        const SQLite::Column sale = lines.getColumn(0);
        if (sale.isNull()) continue;
        if (!sale.isText()) return nullptr;
        const auto ofSale = saleDayType.find(sale.getString());
        if (ofSale == saleDayType.end()) continue;  // counts nowhere, as in the join
        const SQLite::Column product = lines.getColumn(1);
        const SQLite::Column quantity = lines.getColumn(2);
        const SQLite::Column revenue = lines.getColumn(3);
        if (!product.isText() || !quantity.isInteger() || !revenue.isInteger()) return nullptr;
        std::string productId = product.getString();
        auto p = productIndex.find(productId);
        if (p == productIndex.end()) {
            p = productIndex.emplace(productId, static_cast<std::uint32_t>(products.size())).first;
            products.push_back(std::move(productId));
        }
        ProductSums::Sums& sums =
            groups[(static_cast<std::uint64_t>(ofSale->second) << 32) | p->second];
        ++sums.lines;
        if (__builtin_add_overflow(sums.quantity, quantity.getInt64(), &sums.quantity) ||
            __builtin_add_overflow(sums.revenue, revenue.getInt64(), &sums.revenue))
            return nullptr;
    }
    return out;
}

namespace {

// Writes the sums read by readProductSums, in the table's key order: each insert
// lands beside the last one.
void insertProductSums(SQLite::Database& db, const ProductSums& read) {
    const auto& dayTypes = read.dayTypes;
    const auto& products = read.products;
    std::vector<std::uint64_t> keys;
    keys.reserve(read.groups.size());
    for (const auto& g : read.groups) keys.push_back(g.first);
    std::sort(keys.begin(), keys.end(), [&](std::uint64_t a, std::uint64_t b) {
        const auto& da = dayTypes[a >> 32];
        const auto& dbt = dayTypes[b >> 32];
        if (da != dbt) return da < dbt;
        return products[a & 0xffffffffu] < products[b & 0xffffffffu];
    });
    SQLite::Statement insert(db,
                             "INSERT INTO local_sales_day_products (day, type, produit_id, "
                             "line_count, quantity, revenue_micro) VALUES (?, ?, ?, ?, ?, ?)");
    for (const std::uint64_t key : keys) {
        const ProductSums::Sums& sums = read.groups.at(key);
        const auto& [day, type] = dayTypes[key >> 32];
        insert.bind(1, day);
        insert.bind(2, type);
        insert.bind(3, products[key & 0xffffffffu]);
        insert.bind(4, sums.lines);
        insert.bind(5, sums.quantity);
        insert.bind(6, sums.revenue);
        insert.exec();
        insert.reset();
    }
}

bool moreSalesThan(SQLite::Database& db, int limit) {
    SQLite::Statement beyond(db, "SELECT 1 FROM ventes LIMIT 1 OFFSET ?");
    beyond.bind(1, limit);
    return beyond.executeStep();
}

void setMeta(SQLite::Database& db, const char* key, const std::optional<std::string>& value) {
    SQLite::Statement mark(db, "INSERT OR REPLACE INTO local_meta (key, value) VALUES (?, ?)");
    mark.bind(1, key);
    if (value)
        mark.bind(2, *value);
    else
        mark.bind(2);
    mark.exec();
}

}  // namespace

ProductRows productRows(const std::string& fromDay, const std::string& toDayExclusive) {
    const auto day = [](const QDate& d) { return d.toString(Qt::ISODate).toStdString(); };
    const auto month = [](const QDate& d) {
        return d.toString(QStringLiteral("yyyy-MM")).toStdString();
    };
    const char* const dayRows =
        "SELECT type, produit_id, line_count, quantity, revenue_micro FROM "
        "local_sales_day_products WHERE day >= ? AND day < ?";
    const QDate from = QDate::fromString(QString::fromStdString(fromDay), Qt::ISODate);
    const QDate to = QDate::fromString(QString::fromStdString(toDayExclusive), Qt::ISODate);
    if (from.isValid() && to.isValid()) {
        const QDate firstWhole =
            from.day() == 1 ? from : QDate(from.year(), from.month(), 1).addMonths(1);
        const QDate endWhole(to.year(), to.month(), 1);
        if (firstWhole < endWhole)
            return {std::string(dayRows) +
                        " UNION ALL SELECT type, produit_id, line_count, quantity, "
                        "revenue_micro FROM local_sales_month_products WHERE month >= ? AND "
                        "month < ? UNION ALL " +
                        dayRows,
                    {fromDay, day(firstWhole), month(firstWhole), month(endWhole), day(endWhole),
                     toDayExclusive}};
    }
    return {dayRows, {fromDay, toDayExclusive}};
}

bool isComplete(SQLite::Database& db) {
    try {
        SQLite::Statement state(
            db,
            "SELECT (SELECT value FROM local_meta WHERE key = ?) = ? AND NOT EXISTS "
            "(SELECT 1 FROM local_meta WHERE key = ?)");
        state.bind(1, kVersionKey);
        state.bind(2, std::to_string(kVersion));
        state.bind(3, kPendingKey);
        return state.executeStep() && state.getColumn(0).getInt() == 1;
    } catch (const SQLite::Exception&) {
        return false;  // a file the summary never reached
    }
}

bool rebuildNextDay(AppDatabase& database) {
    SQLite::Database& db = database.database();
    std::optional<std::string> below;
    {
        SQLite::Statement pending(db, "SELECT value FROM local_meta WHERE key = ?");
        pending.bind(1, kPendingKey);
        if (!pending.executeStep()) return false;
        if (!pending.getColumn(0).isNull()) below = pending.getColumn(0).getString();
    }
    UnitOfWork work(database);
    // The newest sale below the mark names the day; every date from that day's
    // first ten characters up to the mark starts with them, so the range holds that
    // day whole and nothing else, and the date index serves it.
    SQLite::Statement newest(db, below
                                     ? "SELECT substr(MAX(date), 1, 10) FROM ventes WHERE date < ?"
                                     : "SELECT substr(MAX(date), 1, 10) FROM ventes");
    if (below) newest.bind(1, *below);
    if (!newest.executeStep() || newest.getColumn(0).isNull()) {
        SQLite::Statement done(db, "DELETE FROM local_meta WHERE key = ?");
        done.bind(1, kPendingKey);
        done.exec();
        work.commit();
        return false;
    }
    const std::string day = newest.getColumn(0).getString();
    newest.reset();
    for (const char* table :
         {"local_sales_days", "local_sales_day_products", "local_sales_day_clients"}) {
        SQLite::Statement clear(db, std::string("DELETE FROM ") + table + " WHERE day = ?");
        clear.bind(1, day);
        clear.exec();
    }
    insertSums(db, day, below);
    setMeta(db, kPendingKey, day);
    work.commit();
    return true;
}

namespace {

// `read`: the product sums read beforehand (readProductSums), or none.
void rebuildAll(SQLite::Database& db, bool inOnePass, const ProductSums* read = nullptr) {
    db.exec("DELETE FROM local_sales_days");
    db.exec("DELETE FROM local_sales_day_products");
    db.exec("DELETE FROM local_sales_month_products");
    db.exec("DELETE FROM local_sales_day_clients");
    std::shared_ptr<const ProductSums> readHere;
    if (inOnePass && !read) {
        readHere = readProductSums(db);
        read = readHere.get();
    }
    if (read) {
        // The month rows summed once from the day rows, not upserted by the month
        // trigger for each of them (a million and a half at a million sales); the
        // trigger is back before the transaction ends.
        const Trigger& monthInsert =
            *std::find_if(triggers().begin(), triggers().end(),
                          [](const Trigger& t) { return t.name == "local_summary_month_insert"; });
        db.exec("DROP TRIGGER " + monthInsert.name);
        insertProductSums(db, *read);
        db.exec(
            "INSERT INTO local_sales_month_products (month, type, produit_id, line_count, "
            "quantity, revenue_micro) SELECT substr(day, 1, 7), type, produit_id, "
            "SUM(line_count), SUM(quantity), SUM(revenue_micro) FROM local_sales_day_products "
            "GROUP BY substr(day, 1, 7), type, produit_id");
        db.exec(monthInsert.sql);
    }
    insertSums(db, std::nullopt, std::nullopt, read == nullptr);
    SQLite::Statement done(db, "DELETE FROM local_meta WHERE key = ?");
    done.bind(1, kPendingKey);
    done.exec();
}

}  // namespace

void rebuild(SQLite::Database& db) {
    rebuildAll(db, false);
}

void ensure(SQLite::Database& db, int inlineLimit) {
    db.exec(kMetaTable);
    if (isCurrent(db)) return;
    for (const Trigger& t : triggers()) db.exec(std::string("DROP TRIGGER IF EXISTS ") + t.name);
    // Recreated: an older build's tables may have another form.
    db.exec("DROP TABLE IF EXISTS local_sales_days");
    db.exec("DROP TABLE IF EXISTS local_sales_day_products");
    db.exec("DROP TABLE IF EXISTS local_sales_month_products");
    db.exec("DROP TABLE IF EXISTS local_sales_day_clients");
    db.exec(kDaysTable);
    db.exec(kProductsTable);
    db.exec(kMonthsTable);
    db.exec(kClientsTable);
    for (const Trigger& t : triggers()) db.exec(t.sql);
    setMeta(db, kVersionKey, std::to_string(kVersion));
    if (moreSalesThan(db, inlineLimit))
        setMeta(db, kPendingKey, std::nullopt);
    else
        rebuild(db);
}

bool isReady(SQLite::Database& db) {
    return sql::tableExists(db, "local_meta") && isCurrent(db) && isComplete(db);
}

void ensureWhole(SQLite::Database& db, const ProductSums* read) {
    // Marked pending rather than rebuilt by ensure: the whole rebuild below is the quicker one.
    ensure(db, 0);
    if (!isComplete(db)) rebuildAll(db, true, read);
}

}  // namespace zivora::sales_summary
