/*
 * Builds the benchmark database file and a hand-written cash sale to compare against the program's
 * own. generateBusyShop creates the tables, then writes products, clients and time-ordered sales.
 * Each sale gets its lines, stock movements and, for credit sales, a client debt, all drawn from
 * one seeded generator inside one transaction. busyShopFile picks the folder and file name from
 * the environment and generates the file only when it is missing. BareCashSale prepares its
 * statements once and replays a cash sale inside the caller's transaction.
 */
#include "busy_shop.h"

#include "core/clock.h"
#include "core/ids.h"
#include "data/database/schema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace zivora::bench {

namespace {

// Ids shaped like the program's UUIDs (36 characters), so indexes have their real size.
std::string uuidOf(std::mt19937_64& rng) {
    // The five groups give 8-4-4-4-12 hex digits, 36 characters, so the 40-byte buffer holds the
    // text and its terminator; the third group begins with 4 and the fourth has its top bit set.
    const std::uint64_t a = rng(), b = rng();
    char out[40];
    std::snprintf(out, sizeof out, "%08x-%04x-4%03x-%04x-%012llx", unsigned(a >> 32),
                  unsigned((a >> 16) & 0xffff), unsigned(a & 0xfff),
                  unsigned(0x8000 | ((b >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(b & 0xffffffffffffULL));
    return out;
}

std::string text(const QString& s) {
    return s.toStdString();
}

}  // namespace

void generateBusyShop(const QString& path, const BusyShopShape& shape) {
    // The caller passes a ".part" path, so any leftover from an interrupted run is dropped before
    // writing.
    QFile::remove(path);
    SQLite::Database db(text(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Bulk loading: nothing to protect until the file is complete.
    db.exec("PRAGMA journal_mode = OFF");
    db.exec("PRAGMA synchronous = OFF");
    // Nothing reaches the file until the commit at the end; an exception before it leaves the
    // transaction uncommitted.
    SQLite::Transaction tx(db);
    for (const auto& t : schema::tables()) db.exec(t.createSql);
    db.exec(
        "INSERT INTO app_access_guard (id, is_company_blocked, reason, code, updated_at) "
        "VALUES (1, 0, NULL, NULL, '2024-01-01T00:00:00.000')");

    // Every id and pick comes from this one sequence in a fixed order, so adding or moving a draw
    // changes every row after it.
    std::mt19937_64 rng(17);
    std::vector<std::string> productIds, clientIds;
    std::vector<double> costs, prices;

    SQLite::Statement product(db,
                              "INSERT INTO produits (id, nom, prix_achat, prix_vente, "
                              "quantite_stock, created_at, updated_at, is_synced) "
                              "VALUES (?, ?, ?, ?, ?, '2024-01-01T08:00:00.000', "
                              "'2024-01-01T08:00:00.000', 1)");
    // Costs run from 20 to 69; i = 3 gives cost 23 and price 23 × 1.4 + 3 = 35.2.
    for (int i = 0; i < shape.products; ++i) {
        productIds.push_back(uuidOf(rng));
        costs.push_back(20 + i % 50);
        prices.push_back(costs.back() * 1.4 + i % 7);
        product.bind(1, productIds.back());
        product.bind(2, text(QStringLiteral("Produit %1").arg(i)));
        product.bind(3, costs.back());
        product.bind(4, prices.back());
        product.bind(5, 1000000);
        product.exec();
        product.reset();
    }
    SQLite::Statement client(db, "INSERT INTO clients (id, nom, telephone) VALUES (?, ?, ?)");
    for (int i = 0; i < shape.clients; ++i) {
        clientIds.push_back(uuidOf(rng));
        client.bind(1, clientIds.back());
        client.bind(2, text(QStringLiteral("Client %1").arg(i)));
        // The number is zero-padded to four digits: client 7 gets 37000007.
        client.bind(3, text(QStringLiteral("3700%1").arg(i, 4, 10, QLatin1Char('0'))));
        client.exec();
        client.reset();
    }

    SQLite::Statement sale(db,
                           "INSERT INTO ventes (id, type, total, montant_paye, solde_restant, "
                           "date, is_synced, payment_method) VALUES (?, ?, ?, ?, ?, ?, 1, 'CASH')");
    SQLite::Statement line(db,
                           "INSERT INTO vente_details (id, vente_id, produit_id, quantite, "
                           "prix_unitaire) VALUES (?, ?, ?, ?, ?)");
    SQLite::Statement movement(db,
                               "INSERT INTO mouvements_stock (id, produit_id, type, quantite, "
                               "date, is_synced) VALUES (?, ?, 'SORTIE', ?, ?, 1)");
    SQLite::Statement debt(db,
                           "INSERT INTO dettes_clients (id, client_id, vente_id, description, "
                           "montant_total, montant_paye, solde_restant, date, is_synced) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1)");

    // shape.products must be at least 1 for this range to be valid.
    std::uniform_int_distribution<int> productPick(0, shape.products - 1);
    std::uniform_int_distribution<int> linesPick(1, 20);  // 10.5 on average
    std::uniform_int_distribution<int> qtyPick(1, 4);
    // The first day is chosen so that the `days` days end on lastDay: with 730 days it lies 729
    // days earlier.
    const QDate firstDay = shape.lastDay.addDays(1 - shape.days);
    const qint64 secondsPerDay = 12 * 3600;  // open from 7:00 to 19:00
    for (int i = 0; i < shape.sales; ++i) {
        // Sales in time order, spread evenly over the days and the opening hours.
        const double at = (static_cast<double>(i) + 0.5) / shape.sales * shape.days;
        const int dayIndex = static_cast<int>(at);
        const qint64 second = static_cast<qint64>((at - dayIndex) * secondsPerDay) + 7 * 3600;
        const std::string date =
            text(firstDay.addDays(dayIndex).toString(QStringLiteral("yyyy-MM-dd"))) +
            text(QStringLiteral("T%1:%2:%3.%4")
                     .arg(second / 3600, 2, 10, QLatin1Char('0'))
                     .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(second % 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 1000, 3, 10, QLatin1Char('0')));
        const std::string saleId = uuidOf(rng);
        double total = 0;
        // Each line writes one detail row and one outgoing stock movement with the sale's date,
        // and adds qty × price to the total.
        const int lines = linesPick(rng);
        for (int l = 0; l < lines; ++l) {
            const int p = productPick(rng);
            const int qty = qtyPick(rng);
            line.bind(1, uuidOf(rng));
            line.bind(2, saleId);
            line.bind(3, productIds[p]);
            line.bind(4, qty);
            line.bind(5, prices[p]);
            line.exec();
            line.reset();
            movement.bind(1, uuidOf(rng));
            movement.bind(2, productIds[p]);
            movement.bind(3, qty);
            movement.bind(4, date);
            movement.exec();
            movement.reset();
            total += qty * prices[p];
        }
        // Sales 0, 3, 6 and so on are on credit with half left to pay: a total of 100 is paid 50,
        // leaving 50.
        const bool credit = i % 3 == 0;
        const double remaining = credit ? total / 2 : 0;
        sale.bind(1, saleId);
        sale.bind(2, credit ? "CREDIT" : "COMPTANT");
        sale.bind(3, total);
        sale.bind(4, total - remaining);
        sale.bind(5, remaining);
        sale.bind(6, date);
        sale.exec();
        sale.reset();
        if (credit) {
            debt.bind(1, uuidOf(rng));
            // Credit sales take clients in turn: with 300 clients, sale 3 gets client 1 and sale
            // 900 wraps back to client 0.
            debt.bind(2, clientIds[static_cast<size_t>(i / 3) % clientIds.size()]);
            debt.bind(3, saleId);
            debt.bind(4, "Vente du " + date);
            debt.bind(5, total);
            debt.bind(6, total - remaining);
            debt.bind(7, remaining);
            debt.bind(8, date);
            debt.exec();
            debt.reset();
        }
    }
    // The schema version is stamped inside the same transaction, so the file is versioned only if
    // it is complete.
    db.exec("PRAGMA user_version = " + std::to_string(schema::kVersion));
    tx.commit();
}

// Only the sales count comes from the environment; an unset, non-numeric, zero or negative value
// keeps the default of 10,000.
BusyShopShape busyShopShapeFromEnvironment() {
    BusyShopShape shape;
    bool ok = false;
    const int sales = qEnvironmentVariableIntValue("ZIVORA_BENCH_SALES", &ok);
    if (ok && sales > 0) shape.sales = sales;
    return shape;
}

QString busyShopFile(const BusyShopShape& shape) {
    // A static temporary folder lasts until the program exits, so every call in one run shares it.
    static QTemporaryDir fallback;
    const QString folder = qEnvironmentVariableIsEmpty("ZIVORA_BENCH_DIR")
                               ? fallback.path()
                               : qEnvironmentVariable("ZIVORA_BENCH_DIR");
    QDir().mkpath(folder);
    // Only the sales count is part of the name, so each size has its own file across runs in
    // ZIVORA_BENCH_DIR.
    const QString path = QDir(folder).filePath(QStringLiteral("busy_shop_%1.db").arg(shape.sales));
    // Writing under ".part" and renaming afterwards means an interrupted generation never leaves a
    // file under the final name.
    if (!QFile::exists(path)) {
        const QString partial = path + QStringLiteral(".part");
        generateBusyShop(partial, shape);
        QFile::rename(partial, path);
    }
    return path;
}

// The database is held by reference and must outlive this object; the five statements are prepared
// once here and reused by every write.
BareCashSale::BareCashSale(SQLite::Database& db)
    : m_db(db),
      m_product(db, "SELECT quantite_stock, prix_vente FROM produits WHERE id = ?"),
      m_sale(db,
             "INSERT INTO ventes (id, type, total, montant_paye, solde_restant, date, is_synced, "
             "payment_method) VALUES (?, 'COMPTANT', ?, ?, 0, ?, 0, 'cash')"),
      m_stock(db,
              "UPDATE produits SET quantite_stock = ?, updated_at = ?, is_synced = 0 WHERE id = ?"),
      m_movement(db,
                 "INSERT INTO mouvements_stock (id, produit_id, type, quantite, date, is_synced) "
                 "VALUES (?, ?, 'SORTIE', 1, ?, 0)"),
      m_line(db,
             "INSERT INTO vente_details (id, vente_id, produit_id, quantite, prix_unitaire, "
             "remise_htg) VALUES (?, ?, ?, 1, ?, NULL)") {}

// All stock and price reads come before any write. An id listed twice therefore reads the same
// stock twice, and its stock ends one lower, not two.
void BareCashSale::write(const std::vector<std::string>& ids) {
    auto run = [](SQLite::Statement& statement) {
        statement.exec();
        statement.reset();
    };
    m_db.exec("SAVEPOINT sale");
    std::vector<std::pair<std::int64_t, double>> stored;
    double total = 0;
    for (const std::string& id : ids) {
        m_product.bind(1, id);
        // Each id must name an existing product, since the first row is read without checking.
        m_product.executeStep();
        stored.emplace_back(m_product.getColumn(0).getInt64(), m_product.getColumn(1).getDouble());
        total += stored.back().second;
        m_product.reset();
    }
    // The one timestamp is shared by the sale, the stock updates and the movements.
    const std::string saleId = newId().toStdString();
    const std::string now = nowText().toStdString();
    m_sale.bind(1, saleId);
    m_sale.bind(2, total);
    m_sale.bind(3, total);
    m_sale.bind(4, now);
    run(m_sale);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Stock is written back as the value read minus the one unit each line sells.
        m_stock.bind(1, stored[i].first - 1);
        m_stock.bind(2, now);
        m_stock.bind(3, ids[i]);
        run(m_stock);
        m_movement.bind(1, newId().toStdString());
        m_movement.bind(2, ids[i]);
        m_movement.bind(3, now);
        run(m_movement);
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        m_line.bind(1, newId().toStdString());
        m_line.bind(2, saleId);
        m_line.bind(3, ids[i]);
        // Each line carries the price read earlier, so the line sum equals the sale's total and
        // its amount paid.
        m_line.bind(4, stored[i].second);
        run(m_line);
    }
    // Releasing folds the savepoint into the caller's transaction; nothing is committed here.
    m_db.exec("RELEASE sale");
}

}  // namespace zivora::bench
