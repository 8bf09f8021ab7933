/*
 * Gives reporting tests a fixture that writes products, sales, sale lines, clients, client debts,
 * suppliers and supplier debts straight into their tables, plus a guard that switches the process
 * time zone. Each helper fills a model struct, converts it with toMap and inserts one row through
 * sql::insertRow, so no repository rule runs on the way in. ScopedTimeZone sets TZ and calls tzset
 * when built, and puts the saved value back or unsets it when destroyed.
 */
#pragma once

// Rows written straight into the tables, so the reporting tests do not depend on
// the repositories that record sales.

#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/models/models.h"
#include "support/test_env.h"

#include <SQLiteCpp/Transaction.h>

#include <QByteArray>
#include <QString>

#include <time.h>

#include <optional>

namespace zivora::testing::reporting {

// A test environment with helpers that write rows on its database.
class ReportingTest : public EnvTest {
protected:
    // Looked up again on every call, so each helper writes through whatever connection the
    // environment holds at that moment.
    SQLite::Database& db() { return env.database().database(); }

    // Creation and update stamps are fixed and equal; the sale price defaults to 0 so a test that
    // only needs cost and stock can leave it out.
    void addProduct(const QString& id, const QString& name, double purchase, qint64 stock,
                    double price = 0) {
        Product p;
        p.id = id;
        p.nom = name;
        p.prixAchat = purchase;
        p.prixVente = price;
        p.quantiteStock = stock;
        p.createdAt = QStringLiteral("2025-01-01T00:00:00.000");
        p.updatedAt = p.createdAt;
        sql::insertRow(db(), "produits", p.toMap());
    }

    // The paid amount is derived, e.g. total 100 with 30 remaining stores 70 paid; leaving refund
    // empty stores a sale with no refund status.
    void addSale(const QString& id, const char* type, double total, double remaining,
                 const QString& date, std::optional<QString> refund = std::nullopt) {
        Sale s;
        s.id = id;
        s.type = QString::fromLatin1(type);
        s.total = total;
        s.montantPaye = total - remaining;
        s.soldeRestant = remaining;
        s.date = date;
        s.refundStatus = refund;
        sql::insertRow(db(), "ventes", s.toMap());
    }

    void addLine(const QString& id, const QString& saleId, const QString& productId, qint64 qty,
                 double unitPrice) {
        SaleDetail d;
        d.id = id;
        d.venteId = saleId;
        d.produitId = productId;
        d.quantite = qty;
        d.prixUnitaire = unitPrice;
        sql::insertRow(db(), "vente_details", d.toMap());
    }

    void addClient(const QString& id, const QString& name) {
        sql::insertRow(db(), "clients", Client{id, name, QStringLiteral("3700-0000")}.toMap());
    }

    // Total and remaining are the same, so the debt is wholly unpaid; the description appends the
    // full date string, and a nullopt saleId gives a debt tied to no sale.
    void addClientDebt(const QString& id, const QString& clientId, std::optional<QString> saleId,
                       double remaining,
                       const QString& date = QStringLiteral("2025-03-01T00:00:00.000")) {
        ClientDebt d;
        d.id = id;
        d.clientId = clientId;
        d.venteId = saleId;
        d.description = QStringLiteral("Vente du ") + date;
        d.montantTotal = remaining;
        d.soldeRestant = remaining;
        d.date = date;
        sql::insertRow(db(), "dettes_clients", d.toMap());
    }

    void addSupplier(const QString& id, const QString& name) {
        sql::insertRow(db(), "fournisseurs",
                       Supplier{id, name, QStringLiteral("3400-0000")}.toMap());
    }

    // Total is remaining plus 10 with 10 paid, e.g. remaining 40 stores total 50, paid 10, so
    // remaining always equals total minus paid.
    void addSupplierDebt(const QString& id, const QString& supplierId, double remaining) {
        SupplierDebt d;
        d.id = id;
        d.fournisseurId = supplierId;
        d.description = QStringLiteral("Achat");
        d.montantTotal = remaining + 10;
        d.montantPaye = 10;
        d.soldeRestant = remaining;
        d.date = QStringLiteral("2025-03-01T08:00:00.000");
        sql::insertRow(db(), "dettes_fournisseurs", d.toMap());
    }
};

// Runs the test body in another time zone and puts the old one back.
class ScopedTimeZone {
public:
    // Whether TZ was set and its value are read in the initialisers, before qputenv overwrites it;
    // tzset makes the C time functions take up the new zone.
    explicit ScopedTimeZone(const char* zone)
        : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        // Keeping m_had apart from m_old lets an unset TZ be unset again rather than left as an
        // empty value.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    // A copy would restore the saved zone a second time, after the other object may have already
    // put it back.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

}  // namespace zivora::testing::reporting
