#pragma once

#include "data/models/cash_session.h"

#include <QString>

#include <optional>
#include <variant>

namespace zivora {

// The till's texts and form checks, free of widgets.
namespace cashrules {

// "Écart : −HTG 250", "Écart : +HTG 100", "Écart : HTG 0" (counted less expected).
QString differenceText(double difference);
// Nearest cent: a difference of a few thousandths is none.
double roundedDifference(double counted, double expected);

// "Caisse ouverte par Marie · 07/03/2025 22:30 · Fond de caisse : HTG 1,000".
QString bannerText(const CashSession& session);

// An amount typed in a till form: the amount, or the message to show.
// `allowZero`: a float or a count may be 0, a movement may not.
std::variant<double, QString> readAmount(const QString& text, bool allowZero);

// A movement form: the amount and the trimmed reason, or the message to show.
struct MovementInput {
    double amount = 0;
    QString reason;
};
std::variant<MovementInput, QString> readMovement(const QString& amountText,
                                                  const QString& reasonText);

// "Entrée de caisse" / "Sortie de caisse".
QString movementTitle(const QString& type);
// The line of a movement in lists and reports: "Sortie de caisse — Dépôt banque".
QString movementLabel(const CashMovement& movement);

}  // namespace cashrules

}  // namespace zivora
