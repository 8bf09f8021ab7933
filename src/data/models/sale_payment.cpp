/*
 * Holds the payment method codes and their French labels, reads typed amounts, and applies the
 * payment checks of a cash sale. Typed lines go through parseTypedAmount, then either into
 * buildPaymentSplits (positive amounts only) or into typedLinesSum (every line, unreadable ones
 * counting 0). screenCheck works in one of two modes. For a mixed payment it keeps the positive
 * splits, needs at least two, and compares their sum to the total within kSplitTolerance.
 * Otherwise, for the method "cash", it compares the received amount to the total with
 * kReceivedTolerance. The only shared state is the two function-local static tables, each built on
 * first use.
 */
#include "data/models/sale_payment.h"

#include <cmath>

namespace zivora {

const QStringList& SalePaymentMethods::codes() {
    // The list is built on the first call and then returned by reference; its order is the order
    // the header promises for method choosers.
    static const QStringList list = {QString::fromLatin1(cash), QString::fromLatin1(moncash),
                                     QString::fromLatin1(natcash), QString::fromLatin1(bank),
                                     QString::fromLatin1(other)};
    return list;
}

const std::vector<std::pair<QString, QString>>& SalePaymentMethods::labels() {
    static const std::vector<std::pair<QString, QString>> table = {
        {QString::fromLatin1(cash), QStringLiteral("Espèces")},
        {QString::fromLatin1(moncash), QStringLiteral("MonCash")},
        {QString::fromLatin1(natcash), QStringLiteral("NatCash")},
        {QString::fromLatin1(bank), QStringLiteral("Virement / banque")},
        {QString::fromLatin1(other), QStringLiteral("Autre")},
    };
    return table;
}

std::optional<QString> SalePaymentMethods::normalize(const std::optional<QString>& method,
                                                     const QString& saleType) {
    // The sale type is tested before the method, so a non-"COMPTANT" sale gets nothing even with a
    // valid method: ("cash", "CREDIT") gives nothing, ("MonCash ", "comptant") gives "moncash",
    // and ("card", "COMPTANT") gives "other".
    if (saleType.toUpper() != QLatin1String("COMPTANT")) return std::nullopt;
    if (!method) return std::nullopt;
    const QString m = method->trimmed().toLower();
    if (m.isEmpty()) return std::nullopt;
    // m is already lower-cased and every code is lower-case, so this exact match behaves
    // case-insensitively.
    if (codes().contains(m)) return m;
    return QString::fromLatin1(other);
}

QString SalePaymentMethods::labelOf(const std::optional<QString>& code) {
    if (!code) return QString();
    const QString trimmed = code->trimmed();
    if (trimmed.isEmpty()) return QString();
    const QString key = trimmed.toLower();
    // The lookup uses the lower-cased key, but the fallback keeps the typed case: " Card " gives
    // "Card".
    for (const auto& [c, label] : labels())
        if (c == key) return label;
    return trimmed;
}

std::optional<double> parseTypedAmount(const QString& text) {
    QString t = text.trimmed();
    // The comma becomes the decimal point before reading, so "12,5" gives 12.5, while "1,250.50"
    // becomes "1.250.50" and fails.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // "inf" or "nan" typed in a money field is not an amount.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

QString wholeGourdes(double amount) {
    // std::round sends halves away from zero, so 12.5 gives "13". An input of -0.4 rounds to -0.0,
    // which compares equal to 0, and the assignment turns it into +0.
    double r = std::round(amount);
    if (r == 0) r = 0;  // no "-0"
    return QString::number(r, 'f', 0);
}

namespace payment {

std::vector<SalePaymentSplit> buildPaymentSplits(const std::vector<TypedPaymentLine>& lines) {
    std::vector<SalePaymentSplit> out;
    for (const auto& line : lines) {
        const std::optional<double> amount = parseTypedAmount(line.amountText);
        // Zero, negative and unreadable amounts are dropped. The method is copied as typed and is
        // not normalized here.
        if (!amount || *amount <= 0) continue;
        const QString ref = line.referenceText.trimmed();
        out.push_back(SalePaymentSplit{line.method, *amount,
                                       ref.isEmpty() ? std::nullopt : std::optional<QString>(ref)});
    }
    return out;
}

double typedLinesSum(const std::vector<TypedPaymentLine>& lines) {
    double sum = 0.0;
    // Negative amounts count here but are dropped by buildPaymentSplits: lines "500" and "-100"
    // give a running sum of 400 but splits summing to 500.
    for (const auto& line : lines) sum += parseTypedAmount(line.amountText).value_or(0.0);
    return sum;
}

QString runningSumText(double sum, double total) {
    QString text = QStringLiteral("Somme : ") + wholeGourdes(sum) + QStringLiteral(" / ") +
                   wholeGourdes(total) + QStringLiteral(" HTG");
    // Rounding can hide the gap that triggers the warning. With sum 999.5 and total 1000, the
    // difference 0.5 exceeds 0.05, so the text reads "Somme : 1000 / 1000 HTG — doit égaler le
    // total".
    if (!splitSumMatches(sum, total)) text += QStringLiteral(" — doit égaler le total");
    return text;
}

std::vector<SalePaymentSplit> effectiveSplits(const std::vector<SalePaymentSplit>& splits) {
    std::vector<SalePaymentSplit> out;
    for (const auto& s : splits)
        if (s.amount > 0) out.push_back(s);
    return out;
}

double splitSum(const std::vector<SalePaymentSplit>& splits) {
    double sum = 0.0;
    for (const auto& s : splits) sum += s.amount;
    return sum;
}

bool splitSumMatches(double sum, double total) {
    // Example: a sum of 999.97 against 1000 differs by 0.03, which is within 0.05, so it matches.
    return std::fabs(sum - total) <= kSplitTolerance;
}

bool receivedCovers(double received, double total) {
    // Example: received 999.99995 against 1000 gives 1000.00005 >= 1000, so it covers.
    return received + kReceivedTolerance >= total;
}

QString twoLinesRequiredMessage() {
    return QStringLiteral("Ajoutez au moins deux lignes de paiement pour un paiement mixte.");
}

QString splitSumMessage(double sum, double total) {
    return QStringLiteral("La somme des paiements (") + wholeGourdes(sum) +
           QStringLiteral(") doit égaler le total (") + wholeGourdes(total) +
           QStringLiteral(" HTG).");
}

QString receivedShortScreenMessage(double received, double total) {
    return QStringLiteral("Montant reçu insuffisant (") + wholeGourdes(received) +
           QStringLiteral(" < ") + wholeGourdes(total) + QStringLiteral(" HTG).");
}

QString receivedShortRecordingMessage(double received, double total) {
    return QStringLiteral("Le montant reçu (") + wholeGourdes(received) +
           QStringLiteral(" HTG) est inférieur au total (") + wholeGourdes(total) +
           QStringLiteral(" HTG).");
}

std::optional<QString> screenCheck(double total, bool mixedPayment,
                                   const std::vector<SalePaymentSplit>& splits,
                                   const QString& method,
                                   const std::optional<double>& cashReceived) {
    if (mixedPayment) {
        const auto kept = effectiveSplits(splits);
        // The line count is checked before the sum, so a single positive line gets the two-lines
        // message even when its amount equals the total.
        if (kept.size() < 2) return twoLinesRequiredMessage();
        const double sum = splitSum(kept);
        if (!splitSumMatches(sum, total)) return splitSumMessage(sum, total);
        return std::nullopt;
    }
    // Non-cash methods, and cash with no received amount, pass without any check.
    if (method.trimmed().toLower() == QLatin1String(SalePaymentMethods::cash) && cashReceived &&
        !receivedCovers(*cashReceived, total))
        return receivedShortScreenMessage(*cashReceived, total);
    return std::nullopt;
}

std::optional<double> changeDue(const QString& method, const std::optional<double>& cashReceived,
                                double total) {
    if (method.trimmed().toLower() != QLatin1String(SalePaymentMethods::cash) || !cashReceived)
        return std::nullopt;
    // No tolerance applies here. A received amount that receivedCovers accepts but that lies just
    // below the total gives no change at all, rather than a negative one.
    const double change = *cashReceived - total;
    if (change < 0) return std::nullopt;
    return change;
}

}  // namespace payment

}  // namespace zivora
