#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace zivora {

// How the history, the report and the analytics view write money and dates.
// Every formatter uses English (United States) conventions.
namespace salesformat {

// "HTG " before the amount, thousands grouped with ",": 1500 -> "HTG 1,500",
// -20 -> "-HTG 20"; with `decimals` 2: "HTG 1,234.50".
QString money(double amount, int decimals = 0);
// A whole amount grouped, no symbol: 12500 -> "12,500".
QString plainAmount(double amount);

// A stored date text ("2024-05-01T10:12:00.000") read as a local date-time;
// nothing when it cannot be read.
std::optional<QDateTime> parseStoredDateTime(const QString& text);

QString dayText(const QDate& date);  // "dd/MM/yyyy"
// The stored text's date and time, or the text itself when it cannot be read.
QString dateText(const QString& stored);      // "dd/MM/yyyy"
QString timeText(const QString& stored);      // "HH:mm"
QString dateTimeText(const QString& stored);  // "dd/MM/yyyy HH:mm"

// "Vente à crédit" for "CREDIT", "Vente comptant" for anything else.
QString saleTypeLabel(const QString& type);

}  // namespace salesformat

}  // namespace zivora
