/*
 * Turns amounts, stored ISO date texts and sale types into display text. The date formatters share
 * parseStoredDateTime, which tries ISO with milliseconds, then plain ISO, and gives a local
 * date-time. When a text cannot be read, dateText and dateTimeText show it unchanged while
 * timeText gives an empty string.
 */
#include "modules/ventes/sales_format.h"

#include "core/money_text.h"

#include <QLocale>

#include <cmath>

namespace zivora::salesformat {

namespace {

// Built once, on the first call, then shared by every later call to plainAmount.
const QLocale& usLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

}  // namespace

QString money(double amount, int decimals) {
    return htgText(amount, decimals);
}

QString plainAmount(double amount) {
    const double rounded = std::round(amount);
    // std::round(-0.4) gives -0.0, which would print as "-0"; comparing with zero maps it to 0.0
    // so "0" is shown.
    return usLocale().toString(rounded == 0 ? 0.0 : rounded, 'f', 0);
}

std::optional<QDateTime> parseStoredDateTime(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    // The plain ISO form is the fallback for texts without milliseconds, such as
    // "2024-05-01T10:12:00".
    if (!parsed.isValid()) parsed = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!parsed.isValid()) return std::nullopt;
    // A text with a zone is shown in local time, one without is local already.
    return parsed.toLocalTime();
}

QString dayText(const QDate& date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString dateText(const QString& stored) {
    const auto parsed = parseStoredDateTime(stored);
    return parsed ? parsed->toString(QStringLiteral("dd/MM/yyyy")) : stored;
}

QString timeText(const QString& stored) {
    const auto parsed = parseStoredDateTime(stored);
    // An unreadable text gives an empty time rather than repeating the text that the date column
    // already shows.
    return parsed ? parsed->toString(QStringLiteral("HH:mm")) : QString();
}

QString dateTimeText(const QString& stored) {
    const auto parsed = parseStoredDateTime(stored);
    return parsed ? parsed->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : stored;
}

QString saleTypeLabel(const QString& type) {
    return type == QLatin1String("CREDIT") ? QStringLiteral("Vente à crédit")
                                           : QStringLiteral("Vente comptant");
}

}  // namespace zivora::salesformat
