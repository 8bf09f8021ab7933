/*
 * Turns till amounts and sessions into display texts and checks typed amounts, without any
 * widgets. Money and dates are formatted through salesformat. readAmount is the single check
 * behind both the opening float and readMovement.
 */
#include "modules/caisse/cash_session_rules.h"

#include "modules/ventes/sales_format.h"

#include <cmath>

namespace zivora::cashrules {

// Example: counted 999.996 and expected 1000 give round(−0.4) = −0.0, then −0.0 / 100. That value
// compares equal to 0, so 0.0 is returned.
double roundedDifference(double counted, double expected) {
    const double d = std::round((counted - expected) * 100.0) / 100.0;
    return d == 0 ? 0.0 : d;  // never "−0"
}

QString differenceText(double difference) {
    const double d = std::round(difference * 100.0) / 100.0;
    // Whole amounts drop the decimals: 250.0 prints with 0 decimals and 250.5 with 2.
    const int decimals = d == std::round(d) ? 0 : 2;
    QString sign;
    // U+2212 minus for negatives, + for positives and no sign for zero. fabs strips the sign
    // before formatting, so it never appears twice.
    if (d < 0) sign = QStringLiteral("\u2212");
    if (d > 0) sign = QStringLiteral("+");
    return QStringLiteral("Écart : ") + sign + salesformat::money(std::fabs(d), decimals);
}

QString bannerText(const CashSession& session) {
    return QStringLiteral("Caisse ouverte par %1 · %2 · Fond de caisse : %3")
        .arg(session.ouvertePar, salesformat::dateTimeText(session.ouverteLe),
             salesformat::money(session.fondCaisse));
}

std::variant<double, QString> readAmount(const QString& text, bool allowZero) {
    const auto amount = parseTypedAmount(text);
    // Unparsable, infinite and NaN input are refused here, before the sign checks.
    if (!amount || !std::isfinite(*amount)) return QStringLiteral("Saisissez un montant valide.");
    // With allowZero only negatives fail. Without it, 0 fails too, and each case has its own
    // message.
    if (*amount < 0 || (!allowZero && *amount == 0))
        return allowZero ? QStringLiteral("Le montant ne peut pas être négatif.")
                         : QStringLiteral("Le montant doit être supérieur à 0.");
    return *amount;
}

std::variant<MovementInput, QString> readMovement(const QString& amountText,
                                                  const QString& reasonText) {
    const auto amount = readAmount(amountText, false);
    if (const QString* message = std::get_if<QString>(&amount)) return *message;
    const QString reason = reasonText.trimmed();
    // The amount is checked first, so input with both a bad amount and an empty reason shows only
    // the amount message.
    if (reason.isEmpty()) return QStringLiteral("Indiquez le motif.");
    return MovementInput{std::get<double>(amount), reason};
}

QString movementTitle(const QString& type) {
    if (type == QLatin1String(cashcodes::cashIn)) return QStringLiteral("Entrée de caisse");
    if (type == QLatin1String(cashcodes::cashOut)) return QStringLiteral("Sortie de caisse");
    if (type == QLatin1String(cashcodes::refund)) return QStringLiteral("Remboursement");
    if (type == QLatin1String(cashcodes::clientDebtPayment))
        return QStringLiteral("Paiement dette client");
    if (type == QLatin1String(cashcodes::supplierPayment))
        return QStringLiteral("Paiement fournisseur");
    // Unknown codes are shown as the raw type.
    return type;
}

QString movementLabel(const CashMovement& movement) {
    const QString title = movementTitle(movement.type);
    const QString reason = movement.motif.trimmed();
    // The reason is left out when it is blank or repeats the title.
    if (reason.isEmpty() || reason == title) return title;
    return title + QStringLiteral(" — ") + reason;
}

}  // namespace zivora::cashrules
