#pragma once

namespace zivora {

// What a debt looks like after a payment.
struct DebtAfterPayment {
    double montantPaye = 0;
    double soldeRestant = 0;
};

// The one rule for paying a debt down, shared by client and supplier debts.
// Refuses an amount of 0 or less and one above the balance; an amount at most
// 0.0001 above the balance (binary fractions: 999.70 paid on 1000 leaves
// 0.2999999999999545) is the balance itself, and what is left below 0.0001
// is stored as exactly 0, with the paid part making up the total.
DebtAfterPayment applyDebtPayment(double montantTotal, double montantPaye, double soldeRestant,
                                  double amount);

}  // namespace zivora
