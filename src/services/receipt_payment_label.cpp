/*
 * Maps a stored payment code to its receipt label: absent or blank codes give an empty string, the
 * five known codes match whatever their case or surrounding spaces, and any other code prints
 * trimmed as stored.
 */
#include "services/receipt_payment_label.h"

namespace zivora {

QString receiptPaymentLabel(const std::optional<QString>& code) {
    if (!code) return {};
    const QString trimmed = code->trimmed();
    if (trimmed.isEmpty()) return {};
    const QString key = trimmed.toLower();
    if (key == QLatin1String("cash")) return QStringLiteral("Espèces");
    if (key == QLatin1String("moncash")) return QStringLiteral("MonCash");
    if (key == QLatin1String("natcash")) return QStringLiteral("NatCash");
    if (key == QLatin1String("bank")) return QStringLiteral("Virement / banque");
    if (key == QLatin1String("other")) return QStringLiteral("Autre");
    return trimmed;
}

}  // namespace zivora
