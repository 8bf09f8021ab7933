#include "data/repositories/sales_repository.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/ids.h"
#include "core/role_permissions.h"
#include "data/database/app_database.h"
#include "data/database/sales_search.h"
#include "data/database/sales_summary.h"
#include "data/database/sql.h"
#include "data/database/unit_of_work.h"
#include "data/models/sale_pricing.h"
#include "data/repositories/role_provider.h"

#include <QDateTime>
#include <QSet>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>

namespace zivora {

namespace {

// One line's profit at today's purchase price; a missing product costs nothing.
constexpr const char* kLineProfit =
    "d.quantite * d.prix_unitaire - COALESCE(p.prix_achat, 0) * d.quantite";

// Kept well under SQLite's limit on bound values.
constexpr size_t kIdsPerQuery = 500;

// Records a sale; a disk that refuses the write, or a file another connection is
// writing, becomes a sentence the cashier can
// act on. SQLite has undone the sale by then (the unit of work rolls back the rest):
// nothing of it is left in the file.
template <typename Record>
QString refusedWhenTheDiskFails(Record record) {
    try {
        return record();
    } catch (const SQLite::Exception& e) {
        const int code = e.getErrorCode() & 0xff;
        if (code == SQLITE_FULL)
            throw AppException(QStringLiteral(
                "Vente non enregistrée : le disque de l’ordinateur est plein. Libérez de la "
                "place puis validez la vente à nouveau."));
        // Another connection (an import, the file's preparation on a worker) holds the
        // write lock: the till's connection does not wait on the interface thread.
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw AppException(QStringLiteral(
                "Vente non enregistrée : les données de la boutique sont occupées par une autre "
                "opération (import, préparation). Validez la vente à nouveau dans un instant."));
        if (code == SQLITE_IOERR)
            throw AppException(QStringLiteral(
                "Vente non enregistrée : le disque de l’ordinateur a refusé l’écriture. "
                "Validez la vente à nouveau ; si l’erreur revient, faites vérifier le disque."));
        throw;
    }
}

}  // namespace

SalesRepository::SalesRepository(AppDatabase& database, RoleProvider& roles)
    : m_database(&database), m_roles(&roles) {}

SQLite::Database& SalesRepository::db() const {
    return m_database->database();
}

QString SalesRepository::sellCash(
    const std::vector<SaleInputItem>& items, const std::optional<double>& cashReceived,
    const std::optional<QString>& paymentMethod, const std::optional<QString>& paymentReference,
    const std::optional<std::vector<SalePaymentSplit>>& paymentSplits) {
    return refusedWhenTheDiskFails([&] {
        return _createSale(items, QString::fromLatin1(codes::saleCash), cashReceived, std::nullopt,
                           paymentMethod, paymentReference, paymentSplits);
    });
}

QString SalesRepository::sellCredit(const std::vector<SaleInputItem>& items,
                                    const std::optional<QString>& clientId, bool pastCreditLimit) {
    return refusedWhenTheDiskFails([&] {
        return _createSale(items, QString::fromLatin1(codes::saleCredit), std::nullopt, clientId,
                           std::nullopt, std::nullopt, std::nullopt, pastCreditLimit);
    });
}

CreditLimitCheck SalesRepository::creditStanding(const QString& clientId, double sale) {
    return _creditStanding(db(), clientId, sale);
}

CreditLimitCheck SalesRepository::_creditStanding(SQLite::Database& database,
                                                  const QString& clientId, double sale) {
    CreditLimitCheck check;
    check.sale = sale;
    const RowMap row = sql::queryOne(
        database,
        "SELECT c.plafond_credit AS plafond, (SELECT COALESCE(SUM(d.solde_restant), 0) FROM "
        "dettes_clients d WHERE d.client_id = c.id AND d.solde_restant > 0) AS dette FROM "
        "clients c WHERE c.id = ?",
        {str(clientId)});
    if (!row.is_object()) return check;
    if (row["plafond"].is_number()) check.limit = row["plafond"].get<double>();
    if (row["dette"].is_number()) check.openDebt = row["dette"].get<double>();
    return check;
}

std::vector<SaleInputItem> SalesRepository::_normalizeItems(
    const std::vector<SaleInputItem>& items) {
    std::vector<SaleInputItem> kept;
    for (const auto& item : items)
        if (item.quantity > 0) kept.push_back(item);
    return kept;
}

QString SalesRepository::_createSale(
    const std::vector<SaleInputItem>& items, const QString& type,
    const std::optional<double>& cashReceived, const std::optional<QString>& clientId,
    const std::optional<QString>& paymentMethod, const std::optional<QString>& paymentReference,
    const std::optional<std::vector<SalePaymentSplit>>& paymentSplits, bool pastCreditLimit) {
    const std::vector<SaleInputItem> kept = _normalizeItems(items);
    if (kept.empty())
        throw AppException(QStringLiteral("La vente doit contenir au moins un produit."));

    const bool isCash = type == QLatin1String(codes::saleCash);
    UnitOfWork work(*m_database);
    SQLite::Database& database = work.db();

    // Products as stored now, in order of first appearance, with their summed quantities.
    std::vector<QString> productIds;
    QHash<QString, Product> products;
    QHash<QString, qint64> quantities;
    for (const auto& item : kept) {
        if (!products.contains(item.productId)) {
            const RowMap row = sql::queryOne(database, "SELECT * FROM produits WHERE id = ?",
                                             {str(item.productId)});
            if (row.is_null()) throw AppException(QStringLiteral("Produit introuvable."));
            products.insert(item.productId, Product::fromMap(row));
            productIds.push_back(item.productId);
        }
        quantities[item.productId] += item.quantity;
    }

    for (const QString& id : productIds) {
        const Product& p = products[id];
        if (p.quantiteStock < quantities[id])
            throw AppException(QStringLiteral("Stock insuffisant pour ") + p.nom +
                               QStringLiteral("."));
    }

    // Priced again on the stored rows: the amounts kept are these, not the screen's.
    std::vector<SaleLineInput> pricingInput;
    pricingInput.reserve(kept.size());
    for (const auto& item : kept)
        pricingInput.push_back(
            SaleLineInput{products[item.productId], item.quantity, item.remiseHtg});
    const SalePricingResult pricing = computeSalePricing(pricingInput);
    const double total = pricing.total;

    const std::vector<SalePaymentSplit> splits =
        paymentSplits.value_or(std::vector<SalePaymentSplit>{});
    const bool split = splits.size() >= 2;
    if (isCash && split) {
        const double sum = payment::splitSum(splits);
        if (!payment::splitSumMatches(sum, total))
            throw AppException(payment::splitSumMessage(sum, total));
    }

    const std::optional<QString> method = SalePaymentMethods::normalize(
        split ? std::optional<QString>(splits.front().method) : paymentMethod, type);
    std::optional<QString> reference = split ? splits.front().paymentReference : paymentReference;
    if (reference) reference = reference->trimmed();
    if (!isCash || (reference && reference->isEmpty())) reference.reset();

    std::optional<double> received;
    if (isCash && !split && method == QLatin1String(SalePaymentMethods::cash) && cashReceived &&
        *cashReceived > 0)
        received = cashReceived;
    if (received && !payment::receivedCovers(*received, total))
        throw AppException(payment::receivedShortRecordingMessage(*received, total));

    // Read in this transaction: a debt recorded meanwhile on this till counts.
    if (!isCash && clientId && !clientId->trimmed().isEmpty()) {
        const CreditLimitCheck credit = _creditStanding(database, clientId->trimmed(), total);
        if (credit.exceeded() && !(pastCreditLimit && canManageProductsRole(m_roles->getRole())))
            throw AppException(credit.refusal());
    }

    // Every check is done: from here on, writes only.
    Sale sale;
    sale.id = newId();
    sale.type = type;
    sale.total = total;
    sale.montantPaye = isCash ? total : 0.0;
    sale.soldeRestant = isCash ? 0.0 : total;
    sale.date = nowText();
    sale.isSynced = false;
    sale.paymentMethod = method;
    sale.paymentReference = reference;
    sale.montantRecu = received;
    sql::insertRow(database, "ventes", sale.toMap());

    if (isCash && split) {
        qint64 order = 0;
        for (const auto& s : splits) {
            std::optional<QString> ref = s.paymentReference;
            if (ref) ref = ref->trimmed();
            if (ref && ref->isEmpty()) ref.reset();
            RowMap row = RowMap::object();
            row["id"] = str(newId());
            row["vente_id"] = str(sale.id);
            row["payment_method"] =
                str(SalePaymentMethods::normalize(s.method, type)
                        .value_or(QString::fromLatin1(SalePaymentMethods::other)));
            row["montant"] = s.amount;
            row["payment_reference"] = jsonOf(ref);
            row["sort_order"] = order++;
            row["is_synced"] = 0;
            sql::insertRow(database, "vente_paiements", row);
        }
    }

    if (!isCash && clientId && !clientId->trimmed().isEmpty()) {
        work.touch(DataChange::debts);
        const QString date = nowText();
        ClientDebt debt;
        debt.id = newId();
        debt.clientId = clientId->trimmed();
        debt.venteId = sale.id;
        debt.description = QStringLiteral("Vente du ") + date.left(10);
        debt.montantTotal = total;
        debt.montantPaye = 0.0;
        debt.soldeRestant = total;
        debt.date = date;
        debt.isSynced = false;
        sql::insertRow(database, "dettes_clients", debt.toMap());
    }

    for (const QString& id : productIds) {
        const qint64 sold = quantities[id];
        RowMap update = RowMap::object();
        update["quantite_stock"] = products[id].quantiteStock - sold;
        update["updated_at"] = str(nowText());
        update["is_synced"] = 0;
        sql::updateRow(database, "produits", update, "id = ?", {str(id)});

        StockMovement movement;
        movement.id = newId();
        movement.produitId = id;
        movement.type = QString::fromLatin1(codes::movementOut);
        movement.quantite = sold;
        movement.date = nowText();
        sql::insertRow(database, "mouvements_stock", movement.toMap());
    }

    for (const PricedSaleLine& line : pricing.lines) {
        SaleDetail detail;
        detail.id = newId();
        detail.venteId = sale.id;
        detail.produitId = line.product.id;
        detail.quantite = line.quantity;
        detail.prixUnitaire =
            line.quantity < 1 ? 0.0 : line.lineTotal / static_cast<double>(line.quantity);
        detail.remiseHtg = line.remiseHtg;
        sql::insertRow(database, "vente_details", detail.toMap());
    }

    work.touch(DataChange::sales | DataChange::products);
    work.commit();
    return sale.id;
}

void SalesRepository::refundSale(const QString& saleId) {
    if (!canManageProductsRole(m_roles->getRole()))
        throw AppException(QStringLiteral("Seul un administrateur peut rembourser une vente."));

    UnitOfWork work(*m_database);
    SQLite::Database& database = work.db();

    const RowMap row = sql::queryOne(database, "SELECT * FROM ventes WHERE id = ?", {str(saleId)});
    if (row.is_null()) throw AppException(QStringLiteral("Vente introuvable."));
    const Sale sale = Sale::fromMap(row);
    if (sale.isFullyRefunded())
        throw AppException(QStringLiteral("Cette vente est déjà entièrement remboursée."));
    const double remaining = sale.total - sale.montantRembourse.value_or(0.0);
    if (remaining <= 0.0001)
        throw AppException(QStringLiteral("Aucun montant remboursable restant."));

    // Every line goes back in full, also after a partial refund made elsewhere.
    const auto lines =
        sql::query(database, "SELECT produit_id, quantite FROM vente_details WHERE vente_id = ?",
                   {str(saleId)});
    for (const RowMap& line : lines) {
        const std::string productId = line.value("produit_id", std::string());
        const RowMap product = sql::queryOne(
            database, "SELECT quantite_stock FROM produits WHERE id = ?", {productId});
        if (product.is_null()) continue;
        const qint64 quantity = line.value("quantite", qint64{0});
        RowMap update = RowMap::object();
        update["quantite_stock"] = product.value("quantite_stock", qint64{0}) + quantity;
        update["updated_at"] = str(nowText());
        update["is_synced"] = 0;
        sql::updateRow(database, "produits", update, "id = ?", {productId});

        StockMovement movement;
        movement.id = newId();
        movement.produitId = qstr(productId);
        movement.type = QString::fromLatin1(codes::movementIn);
        movement.quantite = quantity;
        movement.date = nowText();
        sql::insertRow(database, "mouvements_stock", movement.toMap());
    }

    RowMap update = RowMap::object();
    update["refund_status"] = codes::refundFull;
    update["refunded_at"] = str(nowText());
    update["montant_rembourse"] = sale.total;
    update["is_synced"] = 0;
    sql::updateRow(database, "ventes", update, "id = ?", {str(saleId)});

    work.touch(DataChange::sales | DataChange::products);
    work.commit();
}

std::vector<Sale> SalesRepository::listSales() {
    return sql::queryAs<Sale>(db(), "SELECT * FROM ventes ORDER BY date DESC");
}

std::vector<Sale> SalesRepository::listRecentSales(int count) {
    if (count <= 0) return {};
    return sql::queryAs<Sale>(db(), "SELECT * FROM ventes ORDER BY date DESC LIMIT ?",
                              {RowMap(count)});
}

std::vector<SaleWithClient> SalesRepository::listSalesWithClientNamesPaginated(
    int limit, int offset, const QString& search, const QString& typeFilter) {
    std::vector<std::string> conditions;
    sql::Params params;
    const QString type = typeFilter.trimmed().toUpper();
    const bool typed = !type.isEmpty() && type != QLatin1String("ALL");
    if (typed) {
        conditions.push_back("v.type = ?");
        params.push_back(str(type));
    }
    const QString term = search.trimmed().toLower();
    // Appended in place: GCC 12 at -O3 reports a false -Wrestrict on "%" + std::string&&.
    std::string pattern = str(term);
    pattern.insert(pattern.begin(), '%');
    pattern.push_back('%');
    if (!term.isEmpty()) {
        conditions.push_back("(LOWER(c.nom) LIKE ? OR LOWER(v.id) LIKE ? OR LOWER(v.date) LIKE ?)");
        params.insert(params.end(), {pattern, pattern, pattern});
    }
    std::string where;
    for (size_t i = 0; i < conditions.size(); ++i)
        where += (i == 0 ? " WHERE " : " AND ") + conditions[i];

    static constexpr const char* kColumns =
        "SELECT v.id, v.type, v.total, v.montant_paye, v.solde_restant, v.date, v.is_synced, "
        "v.payment_method, v.payment_reference, v.montant_recu, v.refund_status, "
        "v.refunded_at, v.montant_rembourse, c.nom AS client_name ";
    static constexpr const char* kJoins =
        " LEFT JOIN dettes_clients d ON d.vente_id = v.id"
        " LEFT JOIN clients c ON c.id = d.client_id";
    // Equal dates: the later recorded sale first; a sale with two debts, in their order.
    static constexpr const char* kOrder = " ORDER BY v.date DESC, v.rowid DESC, d.rowid";

    const auto walk = [&] {
        std::string sqlText =
            std::string(kColumns) + "FROM ventes v" + kJoins + where + kOrder + " LIMIT ? OFFSET ?";
        sql::Params all = params;
        all.push_back(limit);
        all.push_back(offset);
        return sql::queryAs<SaleWithClient>(db(), sqlText, all);
    };
    // Without a term, or with one the substring index cannot serve (fewer than three
    // characters in a row), the history is read in date order until the page is full.
    if (term.isEmpty() || limit <= 0 || offset < 0 || !sales_search::canServe(term) ||
        !sales_search::isAvailable(db()))
        return walk();

    // First the newest sales only: a frequent term fills its page there, and the page
    // found among them is the page of the whole history.
    size_t windowMatches = 0;
    const qint64 wanted = qint64(offset) + limit;
    if (m_historySearchWindow > 0) {
        const RowMap edge = sql::queryOne(
            db(),
            "SELECT date, rowid AS rid FROM ventes ORDER BY date DESC, rowid DESC LIMIT 1 OFFSET ?",
            {RowMap(m_historySearchWindow - 1)});
        if (!edge.is_object()) return walk();  // the whole history is that short
        const std::string sqlText = std::string(kColumns) + "FROM ventes v" + kJoins + where +
                                    (where.empty() ? " WHERE " : " AND ") +
                                    "v.date >= ? AND (v.date > ? OR v.rowid >= ?)" + kOrder +
                                    " LIMIT ?";
        sql::Params all = params;
        all.insert(all.end(), {edge["date"], edge["date"], edge["rid"], RowMap(wanted)});
        std::vector<SaleWithClient> rows = sql::queryAs<SaleWithClient>(db(), sqlText, all);
        windowMatches = rows.size();
        if (qint64(rows.size()) >= wanted) {
            rows.erase(rows.begin(), rows.begin() + offset);
            return rows;
        }
        // Matches are common enough that reading on in date order finds the page sooner
        // than sorting every match.
        if (windowMatches > 0 && wanted <= qint64(windowMatches) * 8) return walk();
    }

    // Otherwise only the matching sales, gathered from the indexes, are sorted: ids
    // and times of day through the substring index, days through the date index (the
    // days that hold the term, or whose end starts it), client names through the
    // debts. Each is checked against the whole condition again, so the rows are
    // exactly the walk's. CROSS JOIN keeps the order written: the few clients first,
    // then their debts by index (left to itself, the planner reads every debt); the
    // date prefixes first, then each one's range of the date index.
    const std::vector<std::string> prefixes = sales_search::datePrefixes(db(), term);
    std::string dayRows;
    sql::Params all{pattern, pattern, pattern};
    if (!prefixes.empty()) {
        std::string values;
        for (size_t i = 0; i < prefixes.size(); ++i) {
            values += i == 0 ? "(?)" : ", (?)";
            all.push_back(prefixes[i]);
        }
        dayRows = "UNION SELECT dv.rowid FROM (VALUES " + values +
                  ") dp CROSS JOIN ventes dv ON dv.date >= dp.column1 AND dv.date < "
                  "dp.column1 || CAST(x'FF' AS TEXT) WHERE LOWER(dv.date) LIKE ? ";
        all.push_back(pattern);
    }
    const std::string sqlText =
        "WITH hits(rid) AS ("
        "SELECT rowid FROM local_sales_lookup WHERE id LIKE ? "
        "UNION SELECT rowid FROM local_sales_lookup WHERE heure LIKE ? "
        "UNION SELECT hv.rowid FROM clients hc "
        "CROSS JOIN dettes_clients hd ON hd.client_id = hc.id "
        "CROSS JOIN ventes hv ON hv.id = hd.vente_id WHERE LOWER(hc.nom) LIKE ? " +
        dayRows +
        // A date stored as a blob (never written by the program) is read as it is.
        "UNION SELECT bv.rowid FROM ventes bv WHERE bv.date >= x'' AND LOWER(bv.date) LIKE ?), "
        // Only the newest sales that can fill the page are joined to their debts: every
        // hit gives at least one row (its id, time, day or a debt's client matched),
        // so the page's rows all come from the first offset + limit of them.
        "page(rid) AS (SELECT tv.rowid FROM hits th CROSS JOIN ventes tv ON tv.rowid = th.rid" +
        (typed ? std::string(" WHERE tv.type = ?") : std::string()) +
        " ORDER BY tv.date DESC, tv.rowid DESC LIMIT ?) " + std::string(kColumns) +
        "FROM page h CROSS JOIN ventes v ON v.rowid = h.rid" + kJoins + where + kOrder +
        " LIMIT ? OFFSET ?";
    all.push_back(pattern);
    if (typed) all.push_back(str(type));
    all.push_back(wanted);
    all.insert(all.end(), params.begin(), params.end());
    all.push_back(limit);
    all.push_back(offset);
    return sql::queryAs<SaleWithClient>(db(), sqlText, all);
}

std::vector<SaleDetailView> SalesRepository::getSaleDetails(const QString& saleId) {
    return sql::queryAs<SaleDetailView>(
        db(),
        "SELECT p.nom AS product_name, d.quantite AS quantity, d.prix_unitaire AS unit_price, "
        "d.remise_htg AS remise_htg, p.prix_achat AS purchase_price "
        "FROM vente_details d INNER JOIN produits p ON p.id = d.produit_id "
        "WHERE d.vente_id = ? ORDER BY p.nom ASC",
        {str(saleId)});
}

std::vector<SalePaymentRecord> SalesRepository::getSalePayments(const QString& saleId) {
    return sql::queryAs<SalePaymentRecord>(
        db(), "SELECT * FROM vente_paiements WHERE vente_id = ? ORDER BY sort_order ASC, id ASC",
        {str(saleId)});
}

QHash<QString, double> SalesRepository::getProfitsBySaleIds(const std::vector<QString>& saleIds) {
    QHash<QString, double> profits;
    if (saleIds.empty()) return profits;

    // Each id once, so splitting the list into several queries cannot split a sum.
    std::vector<QString> ids;
    QSet<QString> seen;
    for (const QString& id : saleIds)
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.push_back(id);
        }

    for (size_t start = 0; start < ids.size(); start += kIdsPerQuery) {
        const size_t end = std::min(ids.size(), start + kIdsPerQuery);
        std::string marks;
        sql::Params params;
        for (size_t i = start; i < end; ++i) {
            marks += (i == start ? "?" : ", ?");
            params.push_back(str(ids[i]));
        }
        const auto rows = sql::query(
            db(),
            std::string("SELECT d.vente_id AS vente_id, SUM(") + kLineProfit +
                ") AS profit FROM vente_details d LEFT JOIN produits p ON p.id = d.produit_id "
                "WHERE d.vente_id IN (" +
                marks + ") GROUP BY d.vente_id",
            params);
        for (const RowMap& row : rows) {
            const RowMap& value = row["profit"];
            profits.insert(qstr(row["vente_id"].get<std::string>()),
                           value.is_number() ? value.get<double>() : 0.0);
        }
    }
    return profits;
}

double SalesRepository::getProfitForPeriod(const QDate& from, const QDate& to,
                                           const QString& typeFilter) {
    // From the per-day summary of the lines, whose day is the first ten characters
    // of the sale's date: the same range of text selects the same lines. While the
    // summary is being rebuilt, from the lines themselves.
    const std::string fromDay = str(from.toString(Qt::ISODate));
    const std::string toDay = str(to.addDays(1).toString(Qt::ISODate));
    const QString type = typeFilter.trimmed().toUpper();
    const bool typed =
        type == QLatin1String(codes::saleCash) || type == QLatin1String(codes::saleCredit);
    std::string sqlText;
    sql::Params params;
    if (sales_summary::isComplete(db())) {
        const sales_summary::ProductRows rows = sales_summary::productRows(fromDay, toDay);
        sqlText =
            "SELECT COALESCE(SUM(s.revenue_micro / 1000000.0 - COALESCE(p.prix_achat, 0) * "
            "s.quantity), 0) AS profit FROM (SELECT s.produit_id, SUM(s.revenue_micro) AS "
            "revenue_micro, SUM(s.quantity) AS quantity FROM (" +
            rows.sql + ") s";
        for (const std::string& arg : rows.args) params.push_back(arg);
        if (typed) sqlText += " WHERE s.type = ?";
        sqlText += " GROUP BY s.produit_id) s LEFT JOIN produits p ON p.id = s.produit_id";
    } else {
        sqlText = std::string("SELECT COALESCE(SUM(") + kLineProfit +
                  "), 0) AS profit FROM ventes s INNER JOIN vente_details d ON d.vente_id = "
                  "s.id LEFT JOIN produits p ON p.id = d.produit_id "
                  "WHERE s.date >= ? AND s.date < ?";
        params = {fromDay, toDay};
        if (typed) sqlText += " AND s.type = ?";
    }
    if (typed) params.push_back(str(type));
    const RowMap row = sql::queryOne(db(), sqlText, params);
    const RowMap& value = row["profit"];
    return value.is_number() ? value.get<double>() : 0.0;
}

std::vector<Sale> SalesRepository::listSalesForPeriod(const QDate& from, const QDate& to,
                                                      const QString& typeFilter) {
    // A range on the text itself (not substr) so that an index on the date serves it.
    std::string sqlText = "SELECT * FROM ventes WHERE date >= ? AND date < ?";
    sql::Params params{str(from.toString(Qt::ISODate)), str(to.addDays(1).toString(Qt::ISODate))};
    const QString type = typeFilter.trimmed().toUpper();
    const bool typed = !type.isEmpty() && type != QLatin1String("ALL");
    if (typed) {
        sqlText += " AND type = ?";
        params.push_back(str(type));
    }
    sqlText += " ORDER BY date DESC";
    std::vector<Sale> sales = sql::queryAs<Sale>(db(), sqlText, params);
    std::erase_if(sales, [](const Sale& sale) {
        const QString text = sale.date.trimmed();
        return !QDateTime::fromString(text, Qt::ISODateWithMs).isValid() &&
               !QDateTime::fromString(text, Qt::ISODate).isValid();
    });
    return sales;
}

}  // namespace zivora
