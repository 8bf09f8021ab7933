#pragma once

#include <QString>

#include <optional>

namespace zivora {

// A client's credit limit against a credit sale: the open debt plus the sale may reach
// the limit, not pass it. No limit, no refusal.
struct CreditLimitCheck {
    std::optional<double> limit;  // the client's plafond_credit
    double openDebt = 0;          // what the client still owes
    double sale = 0;              // the amount this sale adds to it

    bool exceeded() const;
    // What remains before the limit (never below 0); nothing without a limit.
    std::optional<double> remaining() const;
    // "Plafond de crédit dépassé : dette HTG 4,000 + vente HTG 1,500 > plafond HTG 5,000."
    QString refusal() const;
};

// What remains of a limit given the open debt ("Reste : HTG 2,500").
QString creditRemainingText(double limit, double openDebt);

}  // namespace zivora
