#pragma once

#include "data/models/credit_limit.h"
#include "data/models/models.h"
#include "data/models/sale_payment.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace SQLite {
class Database;
}

namespace zivora {

class AppDatabase;
class RoleProvider;

// One cart line handed to sale recording.
struct SaleInputItem {
    QString productId;
    qint64 quantity = 0;              // lines with 0 or less are dropped
    std::optional<double> remiseHtg;  // absent, or greater than 0
};

// Records, refunds and lists sales. Recording and refunds each run in one
// unit of work: either everything a sale changes is stored, or nothing.
class SalesRepository {
public:
    // Refunds ask `roles`. Neither is owned; both must outlive the repository.
    SalesRepository(AppDatabase& database, RoleProvider& roles);

    // Records a "COMPTANT" sale; gives the new sale's id.
    QString sellCash(
        const std::vector<SaleInputItem>& items,
        const std::optional<double>& cashReceived = std::nullopt,
        const std::optional<QString>& paymentMethod = std::nullopt,
        const std::optional<QString>& paymentReference = std::nullopt,
        const std::optional<std::vector<SalePaymentSplit>>& paymentSplits = std::nullopt);

    // Records a "CREDIT" sale and, when a client is given, its client debt. A sale that
    // would take the client's open debt past the client's credit limit is refused
    // ("Plafond de crédit dépassé : …"), in the sale's own transaction, unless a manager
    // confirmed going past it (`pastCreditLimit`); a cashier never may.
    QString sellCredit(const std::vector<SaleInputItem>& items,
                       const std::optional<QString>& clientId, bool pastCreditLimit = false);

    // The client's limit and what the client still owes, for the sale screen's check.
    CreditLimitCheck creditStanding(const QString& clientId, double sale = 0);

    // Puts every line back in stock and marks the sale wholly refunded. Managers only.
    void refundSale(const QString& saleId);

    // Every sale, newest first.
    std::vector<Sale> listSales();
    // The first `count` sales of listSales(), read as `count` rows.
    std::vector<Sale> listRecentSales(int count);

    // One page of the history; ask for one row more than shown to know whether
    // another page exists. `search` matches the client name, the sale id and the
    // date text; `typeFilter` "COMPTANT" or "CREDIT" ("ALL" or blank: every sale).
    // Newest first; sales of the same date the later recorded first.
    std::vector<SaleWithClient> listSalesWithClientNamesPaginated(
        int limit, int offset, const QString& search = QString(),
        const QString& typeFilter = QString());

    // How many of the newest sales a search reads in date order before it gathers
    // its matches from the indexes instead (0: always from the indexes).
    static constexpr int kHistorySearchWindow = 1000;
    void setHistorySearchWindow(int sales) { m_historySearchWindow = sales; }

    // Lines of a sale whose product still exists, by product name.
    std::vector<SaleDetailView> getSaleDetails(const QString& saleId);

    // Payment lines of a split sale, by position; empty for a single-method sale.
    std::vector<SalePaymentRecord> getSalePayments(const QString& saleId);

    // Profit per sale (current purchase prices); sales without lines are absent.
    QHash<QString, double> getProfitsBySaleIds(const std::vector<QString>& saleIds);

    // Profit of the sales dated from `from` to `to`, both days included.
    double getProfitForPeriod(const QDate& from, const QDate& to,
                              const QString& typeFilter = QString());
    // The sales dated from `from` to `to` (both days included) of one type ("ALL"
    // or blank: every type), newest first; rows whose date text cannot be read
    // as a date and time are left out. The report's rows, read by the index on
    // the date instead of filtering every sale.
    std::vector<Sale> listSalesForPeriod(const QDate& from, const QDate& to,
                                         const QString& typeFilter = QString());

private:
    QString _createSale(const std::vector<SaleInputItem>& items, const QString& type,
                        const std::optional<double>& cashReceived,
                        const std::optional<QString>& clientId,
                        const std::optional<QString>& paymentMethod,
                        const std::optional<QString>& paymentReference,
                        const std::optional<std::vector<SalePaymentSplit>>& paymentSplits,
                        bool pastCreditLimit = false);
    static CreditLimitCheck _creditStanding(SQLite::Database& database, const QString& clientId,
                                            double sale);
    static std::vector<SaleInputItem> _normalizeItems(const std::vector<SaleInputItem>& items);

    SQLite::Database& db() const;

    AppDatabase* m_database;
    RoleProvider* m_roles;
    int m_historySearchWindow = kHistorySearchWindow;
};

}  // namespace zivora
