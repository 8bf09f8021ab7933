/*
 * Decides whether to warn that local changes are waiting for a synchronisation, and builds the
 * French warning text. parseMicros turns the stored timestamp into microseconds since the epoch,
 * isFresh compares that with the caller's now, and bannerWanted combines it with the count of
 * pending changes.
 */
#include "app/stale_sync_rule.h"

#include <QDateTime>
#include <QRegularExpression>

namespace zivora {

std::optional<qint64> StaleSyncRule::parseMicros(const QString& raw) {
    QString text = raw.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // "2025-03-07 14:05:09" is read like "2025-03-07T14:05:09".
    if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) text[10] = QLatin1Char('T');
    // Qt reads at most milliseconds: keep the extra digits aside.
    static const QRegularExpression fraction(QStringLiteral(R"(\.(\d+))"));
    qint64 extraMicros = 0;
    const QRegularExpressionMatch m = fraction.match(text);
    // Only fractions longer than three digits are split: ".1234567" keeps ".123" and sets
    // extraMicros to 456, while ".1234" gives 400 after right padding. Digits beyond the sixth are
    // dropped.
    if (m.hasMatch() && m.capturedLength(1) > 3) {
        const QString digits = m.captured(1);
        extraMicros = digits.mid(3, 3).leftJustified(3, QLatin1Char('0')).toLongLong();
        text.replace(m.capturedStart(1), m.capturedLength(1), digits.left(3));
    }
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) return std::nullopt;
    return at.toMSecsSinceEpoch() * 1000 + extraMicros;
}

bool StaleSyncRule::isFresh(const std::optional<QString>& lastSyncAt, qint64 nowMicros) {
    if (!lastSyncAt.has_value()) return false;
    const auto at = parseMicros(*lastSyncAt);
    if (!at.has_value()) return false;
    // A timestamp in the future gives a negative age and counts as fresh; exactly 8 hours old
    // counts as stale.
    return nowMicros - *at < kFreshForMicros;
}

bool StaleSyncRule::bannerWanted(qint64 pendingChanges, const std::optional<QString>& lastSyncAt,
                                 qint64 nowMicros) {
    // A count of zero or less never shows the banner, whatever the timestamp.
    if (pendingChanges < 1) return false;
    return !isFresh(lastSyncAt, nowMicros);
}

QString StaleSyncRule::bannerText(qint64 pendingChanges) {
    // Singular only for exactly 1; a count of 0 takes the plural form.
    const QString count = pendingChanges == 1 ? QStringLiteral("1 modification locale")
                                              : QString::number(pendingChanges) +
                                                    QStringLiteral(" modifications locales");
    return count + QStringLiteral(
                       " non synchronisée(s) depuis plus de 8 h. Ouvrez Paramètres pour "
                       "synchroniser.");
}

}  // namespace zivora
