#pragma once

#include "data/models/cash_session.h"

#include <QDate>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zivora {

class AppDatabase;
class RoleProvider;

// Which till this program is and who is logged in on it.
struct CashTillIdentity {
    QString tillId;    // stable for this installation
    QString tillName;  // shown in lists and on the report
    QString userName;  // the logged-in user
};

// One best-selling product of a session.
struct SessionProductLine {
    QString name;
    qint64 quantity = 0;
    double amount = 0;
};

// Everything the closing report shows of one session.
struct CashSessionReport {
    CashSession session;
    CashSessionFigures figures;
    std::vector<CashMovement> movements;          // in time order
    std::vector<SessionProductLine> topProducts;  // at most ten, most sold first
};

// Which sessions a list shows: opened from `from` to `to` (both days included),
// of one till or of every till.
struct CashSessionFilter {
    std::optional<QDate> from;
    std::optional<QDate> to;
    std::optional<QString> tillId;
};

// Opens and closes this till's sessions, records cash put in and taken out, and
// ties the sales, refunds and debt payments made meanwhile to the open session.
// Every write is one unit of work; a closed session is never written again.
class CashSessionRepository {
public:
    using Identity = std::function<CashTillIdentity()>;
    // None is owned; all must outlive the repository.
    CashSessionRepository(AppDatabase& database, RoleProvider& roles, Identity identity);

    // "Gérer les sessions de caisse"; off unless a manager turned it on.
    bool sessionsEnabled();
    void setSessionsEnabled(bool on);  // managers only
    // Throws the refusal a user who is not a manager gets from setSessionsEnabled.
    void checkMaySwitchSessions();

    // This till's open session, whoever opened it.
    std::optional<CashSession> currentSession();

    CashSession openSession(double openingFloat);
    // "ENTREE" or "SORTIE" in cash, in the open session.
    CashMovement addCashMovement(const QString& type, double amount, const QString& reason);
    // Closes the open session with the counted cash (and the counted amounts of other
    // methods, by code); gives its report with the difference.
    CashSessionReport closeSession(double countedCash,
                                   const std::map<QString, double>& countedOther = {});

    // The figures so far (open) or as closed.
    CashSessionReport report(const QString& sessionId);
    std::vector<CashSession> listSessions(const CashSessionFilter& filter = {});
    // Every till that has a session here: id -> name, by name.
    std::vector<std::pair<QString, QString>> listTills();

    // Sale recording inside the open session: refused while sessions are on and
    // none is open, and the new sale points to the session. `sell` records the
    // sale and gives its id; both happen or neither.
    QString recordSale(const std::function<QString()>& sell);
    // A refund paid during the open session leaves the drawer: recorded with it, per
    // method the sale was paid with. Without an open session only `refund` runs.
    void recordRefund(const QString& saleId, const std::function<void()>& refund);
    // A debt payment made in cash on this till during the open session: "DETTE_CLIENT"
    // (received) or "PAIEMENT_FOURNISSEUR" (paid out).
    void recordDebtPayment(const QString& type, const QString& debtId, double amount,
                           const QString& reason, const std::function<void()>& pay);

private:
    bool _installed();
    std::optional<CashSession> _openSessionOf(const QString& tillId);
    CashMovement _insertMovement(const CashSession& session, const QString& type, double amount,
                                 const QString& method, const QString& reason,
                                 const std::optional<QString>& referenceId);

    AppDatabase* m_database;
    RoleProvider* m_roles;
    Identity m_identity;
};

}  // namespace zivora
