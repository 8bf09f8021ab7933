/*
 * Converts till sessions and cash movements between rows and structs, and works out a session's
 * figures from its sales and movements. Every method code goes through methodCode, so a missing or
 * blank method counts as cash and codes that differ only in case or spaces merge. paidByMethod
 * splits each sale across methods. computeSessionFigures adds up those splits, records refunds per
 * method, lets only cash movements of the other kinds reach the drawer, and then derives
 * expectedCash. The counts for the other methods are kept as JSON text in one column, read by
 * readCounts and written by toMap.
 */
#include "data/models/cash_session.h"

#include "data/models/map_read.h"
#include "data/models/models.h"

#include <algorithm>

namespace zivora {

using namespace mapread;

namespace {

// A missing or blank method becomes the cash code. Any other method is trimmed and lower-cased, so
// "Carte " and "carte" land on the same key.
QString methodCode(const std::optional<QString>& method) {
    const QString code = method.value_or(QString()).trimmed().toLower();
    return code.isEmpty() ? QString::fromLatin1(SalePaymentMethods::cash) : code;
}

// Malformed text or a non-object value leaves the map empty, because parse is asked not to throw.
// Entries whose value is not a number are skipped, so a damaged column never stops a session from
// loading.
std::map<QString, double> readCounts(const RowMap& m) {
    std::map<QString, double> out;
    const auto text = optionalText(m, "autres_comptes");
    if (!text || text->trimmed().isEmpty()) return out;
    const RowMap parsed = RowMap::parse(text->toStdString(), nullptr, false);
    if (!parsed.is_object()) return out;
    for (const auto& [key, value] : parsed.items())
        if (value.is_number()) out[qstr(key)] = value.get<double>();
    return out;
}

// Exact comparison with no trimming. It relies on the method having already passed through
// methodCode.
bool isCash(const QString& method) {
    return method == QLatin1String(SalePaymentMethods::cash);
}

}  // namespace

// Throws RecordTypeError when a required column is missing or has the wrong type. is_synced is
// true only for the integer 1.
CashSession CashSession::fromMap(const RowMap& m) {
    CashSession s;
    s.id = requiredText(m, "id");
    s.appareilId = requiredText(m, "appareil_id");
    s.appareilNom = requiredText(m, "appareil_nom");
    s.ouvertePar = requiredText(m, "ouverte_par");
    s.ouverteLe = requiredText(m, "ouverte_le");
    s.fondCaisse = requiredReal(m, "fond_caisse");
    s.statut = requiredText(m, "statut");
    s.fermeePar = optionalText(m, "fermee_par");
    s.fermeeLe = optionalText(m, "fermee_le");
    s.especesAttendues = optionalReal(m, "especes_attendues");
    s.especesComptees = optionalReal(m, "especes_comptees");
    s.ecart = optionalReal(m, "ecart");
    s.autresComptes = readCounts(m);
    s.updatedAt = requiredText(m, "updated_at");
    s.isSynced = requiredFlag(m, "is_synced");
    return s;
}

RowMap CashSession::toMap() const {
    RowMap m = RowMap::object();
    m["id"] = str(id);
    m["appareil_id"] = str(appareilId);
    m["appareil_nom"] = str(appareilNom);
    m["ouverte_par"] = str(ouvertePar);
    m["ouverte_le"] = str(ouverteLe);
    m["fond_caisse"] = fondCaisse;
    m["statut"] = str(statut);
    m["fermee_par"] = jsonOf(fermeePar);
    m["fermee_le"] = jsonOf(fermeeLe);
    m["especes_attendues"] = jsonOf(especesAttendues);
    m["especes_comptees"] = jsonOf(especesComptees);
    m["ecart"] = jsonOf(ecart);
    // An empty map is stored as null rather than "{}". readCounts treats null and blank text
    // alike, so a round trip still gives an empty map.
    if (autresComptes.empty()) {
        m["autres_comptes"] = nullptr;
    } else {
        RowMap counts = RowMap::object();
        for (const auto& [code, amount] : autresComptes) counts[str(code)] = amount;
        m["autres_comptes"] = counts.dump();
    }
    m["updated_at"] = str(updatedAt);
    m["is_synced"] = isSynced ? 1 : 0;
    return m;
}

CashMovement CashMovement::fromMap(const RowMap& m) {
    CashMovement c;
    c.id = requiredText(m, "id");
    c.sessionId = requiredText(m, "session_id");
    c.type = requiredText(m, "type");
    c.montant = requiredReal(m, "montant");
    // Rows with a null or blank moyen read back as cash.
    c.moyen = methodCode(optionalText(m, "moyen"));
    c.motif = requiredText(m, "motif");
    c.referenceId = optionalText(m, "reference_id");
    c.utilisateur = requiredText(m, "utilisateur");
    c.date = requiredText(m, "date");
    c.isSynced = requiredFlag(m, "is_synced");
    return c;
}

RowMap CashMovement::toMap() const {
    RowMap m = RowMap::object();
    m["id"] = str(id);
    m["session_id"] = str(sessionId);
    m["type"] = str(type);
    m["montant"] = montant;
    m["moyen"] = str(moyen);
    m["motif"] = str(motif);
    m["reference_id"] = jsonOf(referenceId);
    m["utilisateur"] = str(utilisateur);
    m["date"] = str(date);
    m["is_synced"] = isSynced ? 1 : 0;
    return m;
}

// Split amounts are summed as recorded and are not checked against the total. For example, lines
// "Carte" 300 and "carte " 200 give {carte: 500}.
std::map<QString, double> paidByMethod(const SessionSale& sale) {
    std::map<QString, double> out;
    if (sale.type.trimmed().toUpper() == QLatin1String(codes::saleCredit)) return out;
    if (!sale.payments.empty()) {
        for (const SalePaymentSplit& line : sale.payments)
            out[methodCode(line.method)] += line.amount;
        return out;
    }
    out[methodCode(sale.paymentMethod)] += sale.total;
    return out;
}

// A method missing from either map counts as 0. For example, 1,000 paid by card with 250 refunded
// gives 750. The result is negative when a method has only refunds.
double CashSessionFigures::expectedFor(const QString& method) const {
    const auto paid = byMethod.find(method);
    const auto refunded = refundsByMethod.find(method);
    return (paid == byMethod.end() ? 0.0 : paid->second) -
           (refunded == refundsByMethod.end() ? 0.0 : refunded->second);
}

CashSessionFigures computeSessionFigures(double openingFloat, const std::vector<SessionSale>& sales,
                                         const std::vector<CashMovement>& movements) {
    CashSessionFigures f;
    f.openingFloat = openingFloat;
    // Every sale counts in salesCount and salesTotal, and credit sales also count in the credit
    // figures. Only non-credit sales add to byMethod.
    for (const SessionSale& sale : sales) {
        ++f.salesCount;
        f.salesTotal += sale.total;
        if (sale.type.trimmed().toUpper() == QLatin1String(codes::saleCredit)) {
            ++f.creditSalesCount;
            f.creditSalesTotal += sale.total;
        }
        for (const auto& [method, amount] : paidByMethod(sale)) f.byMethod[method] += amount;
    }
    // Holds distinct sale ids, so several refund movements for one sale count as one refund. A
    // refund without referenceId falls back to its own id.
    std::vector<QString> refundedSales;
    for (const CashMovement& m : movements) {
        const bool cash = isCash(m.moyen);
        const QString type = m.type;
        // Refunds are tested before the cash filter, so a refund of every method reaches
        // refundsByMethod, but only a cash refund lowers the drawer.
        if (type == QLatin1String(cashcodes::refund)) {
            f.refundsByMethod[m.moyen] += m.montant;
            if (cash) f.cashRefunds += m.montant;
            const QString sale = m.referenceId.value_or(m.id);
            if (std::find(refundedSales.begin(), refundedSales.end(), sale) == refundedSales.end())
                refundedSales.push_back(sale);
        } else if (!cash) {
            continue;  // only the cash of the other kinds reaches the drawer
        } else if (type == QLatin1String(cashcodes::cashIn)) {
            f.cashIn += m.montant;
        } else if (type == QLatin1String(cashcodes::cashOut)) {
            f.cashOut += m.montant;
        } else if (type == QLatin1String(cashcodes::clientDebtPayment)) {
            f.debtPaymentsReceived += m.montant;
        } else if (type == QLatin1String(cashcodes::supplierPayment)) {
            f.supplierPayments += m.montant;
        }
    }
    f.refundsCount = static_cast<qint64>(refundedSales.size());
    // Credit sales never add to byMethod, so cashSales holds only money actually taken in cash.
    const auto cash = f.byMethod.find(QString::fromLatin1(SalePaymentMethods::cash));
    f.cashSales = cash == f.byMethod.end() ? 0.0 : cash->second;
    // Example: float 1,000 + cash sales 5,000 − cash refunds 500 + in 200 − out 300 + debts
    // received 400 − suppliers 1,000 = 4,800.
    f.expectedCash = f.openingFloat + f.cashSales - f.cashRefunds + f.cashIn - f.cashOut +
                     f.debtPaymentsReceived - f.supplierPayments;
    return f;
}

}  // namespace zivora
