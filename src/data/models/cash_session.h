#pragma once

#include "data/database/row_map.h"
#include "data/models/sale_payment.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace zivora {

// Codes stored in the till's rows.
namespace cashcodes {
inline constexpr const char* open = "OUVERTE";
inline constexpr const char* closed = "FERMEE";
// Kinds of a cash movement.
inline constexpr const char* cashIn = "ENTREE";
inline constexpr const char* cashOut = "SORTIE";
inline constexpr const char* refund = "REMBOURSEMENT";
inline constexpr const char* clientDebtPayment = "DETTE_CLIENT";
inline constexpr const char* supplierPayment = "PAIEMENT_FOURNISSEUR";
// The method of a credit sale's refund: it cancels a debt, no money leaves the drawer.
inline constexpr const char* creditRefund = "credit";
// The one row of "parametres_caisse" that says whether the shop uses sessions.
inline constexpr const char* settingSessions = "gerer_sessions";
}  // namespace cashcodes

// A row of "sessions_caisse": one opening and closing of one till.
struct CashSession {
    QString id;
    QString appareilId;
    QString appareilNom;
    QString ouvertePar;
    QString ouverteLe;
    double fondCaisse = 0;
    QString statut = QString::fromLatin1(cashcodes::open);
    std::optional<QString> fermeePar;
    std::optional<QString> fermeeLe;
    std::optional<double> especesAttendues;
    std::optional<double> especesComptees;
    std::optional<double> ecart;
    // Counted amounts of the other methods, code -> amount (stored as JSON text).
    std::map<QString, double> autresComptes;
    QString updatedAt;
    bool isSynced = false;

    bool isOpen() const { return statut == QLatin1String(cashcodes::open); }

    static CashSession fromMap(const RowMap& m);
    RowMap toMap() const;
};

// A row of "mouvements_caisse": cash put in or taken out, a refund paid, a debt
// payment taken or made during a session.
struct CashMovement {
    QString id;
    QString sessionId;
    QString type;
    double montant = 0;  // always positive; the type says which way it goes
    QString moyen = QString::fromLatin1(SalePaymentMethods::cash);
    QString motif;
    std::optional<QString> referenceId;  // the sale or debt it belongs to
    QString utilisateur;
    QString date;
    bool isSynced = false;

    static CashMovement fromMap(const RowMap& m);
    RowMap toMap() const;
};

// What the arithmetic needs of one sale of the session.
struct SessionSale {
    QString id;
    QString type;  // "COMPTANT" or "CREDIT"
    double total = 0;
    std::optional<QString> paymentMethod;
    std::vector<SalePaymentSplit> payments;  // the lines of a mixed payment; empty otherwise
};

// How much of a sale was paid with each method: a mixed payment by its lines, a
// cash sale wholly in its method (cash when none was recorded, as before methods
// existed), a credit sale in none.
std::map<QString, double> paidByMethod(const SessionSale& sale);

// The figures of one session, all from its own sales and movements.
struct CashSessionFigures {
    double openingFloat = 0;
    qint64 salesCount = 0;
    qint64 creditSalesCount = 0;
    double creditSalesTotal = 0;
    double salesTotal = 0;
    qint64 refundsCount = 0;                    // sales refunded during the session
    std::map<QString, double> byMethod;         // paid during the session, per method
    std::map<QString, double> refundsByMethod;  // refunded during the session, per method
    double cashSales = 0;
    double cashRefunds = 0;
    double cashIn = 0;
    double cashOut = 0;
    double debtPaymentsReceived = 0;  // in cash
    double supplierPayments = 0;      // in cash
    double expectedCash = 0;

    // What should be in the drawer for another method (paid less refunded).
    double expectedFor(const QString& method) const;
};

// Expected cash = float + cash part of sales − cash refunds + cash in − cash out +
// cash debt payments received − cash paid to suppliers. A sale refunded in a later
// session counts in its own session and its refund in the later one.
CashSessionFigures computeSessionFigures(double openingFloat, const std::vector<SessionSale>& sales,
                                         const std::vector<CashMovement>& movements);

}  // namespace zivora
