/*
 * Tests the payment rules of a sale: the fixed list of method codes and labels, how stored method
 * text is normalised, how typed amount text is read, how amounts appear in messages, and the
 * screen checks for split payments and cash received. screenCheck takes the sale total, whether
 * payment is split, the split lines, the single method and the optional cash received. It returns
 * either no message or the message to show. Messages round to whole gourdes, so a rejected sum can
 * read as equal to the total.
 */
#include "data/models/sale_payment.h"

#include <gtest/gtest.h>

namespace zivora {
namespace {

using payment::screenCheck;

TEST(SalePaymentMethods, CodesAndLabelsInChooserOrder) {
    // The codes come in chooser order, and labels() must follow that same order.
    EXPECT_EQ(SalePaymentMethods::codes(),
              QStringList({"cash", "moncash", "natcash", "bank", "other"}));
    QStringList labels;
    for (const auto& [code, label] : SalePaymentMethods::labels()) labels << label;
    EXPECT_EQ(labels, QStringList({QStringLiteral("Espèces"), "MonCash", "NatCash",
                                   "Virement / banque", "Autre"}));
}

TEST(SalePaymentMethods, Normalize) {
    using M = SalePaymentMethods;
    // Stored text is trimmed and lower-cased, and the sale type is matched without regard to case.
    EXPECT_EQ(M::normalize(QStringLiteral("  MonCash "), QStringLiteral("comptant")),
              QStringLiteral("moncash"));
    // A code outside the known list maps to other.
    EXPECT_EQ(M::normalize(QStringLiteral("cheque"), QStringLiteral("COMPTANT")),
              QStringLiteral("other"));
    EXPECT_EQ(M::normalize(QStringLiteral("BANK"), QStringLiteral("COMPTANT")),
              QStringLiteral("bank"));
    // A credit sale has no payment method whatever text was stored, and blank or missing text
    // gives none either.
    EXPECT_EQ(M::normalize(QStringLiteral("cash"), QStringLiteral("CREDIT")), std::nullopt);
    EXPECT_EQ(M::normalize(QStringLiteral("   "), QStringLiteral("COMPTANT")), std::nullopt);
    EXPECT_EQ(M::normalize(std::nullopt, QStringLiteral("COMPTANT")), std::nullopt);
}

TEST(SalePaymentMethods, LabelOf) {
    using M = SalePaymentMethods;
    EXPECT_EQ(M::labelOf(QStringLiteral("BANK")), QStringLiteral("Virement / banque"));
    EXPECT_EQ(M::labelOf(QStringLiteral(" cash ")), QStringLiteral("Espèces"));
    // An unknown code is shown as its own trimmed text; blank or missing text gives an empty
    // label.
    EXPECT_EQ(M::labelOf(QStringLiteral(" Cheque ")), QStringLiteral("Cheque"));
    EXPECT_EQ(M::labelOf(std::nullopt), QString());
    EXPECT_EQ(M::labelOf(QStringLiteral("  ")), QString());
}

TEST(TypedAmount, ReadingRule) {
    // Comma or dot may mark the decimals, but a grouping separator, blank text, trailing letters,
    // inf and nan all make the text unreadable.
    const std::vector<std::pair<QString, std::optional<double>>> cases = {
        {QStringLiteral(" 12,5 "), 12.5},
        {QStringLiteral(" 12.5 "), 12.5},
        {QStringLiteral("1250,50"), 1250.5},
        {QStringLiteral("1000"), 1000.0},
        {QStringLiteral("-3"), -3.0},
        {QStringLiteral("12 500"), std::nullopt},
        {QStringLiteral("1,250.50"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("abc"), std::nullopt},
        {QStringLiteral("12abc"), std::nullopt},
        {QStringLiteral("inf"), std::nullopt},
        {QStringLiteral("nan"), std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseTypedAmount(text), expected) << text.toStdString();
}

TEST(PaymentMessages, AmountsWithoutDecimals) {
    // 1499.5 rounds up to 1500, and -0.2 shows as 0 with no minus sign.
    EXPECT_EQ(wholeGourdes(999.96), QStringLiteral("1000"));
    EXPECT_EQ(wholeGourdes(1499.5), QStringLiteral("1500"));
    EXPECT_EQ(wholeGourdes(-0.2), QStringLiteral("0"));
    // 999.9 prints as 1000, so the message reads 1000 against 1000 even though the sum is short.
    EXPECT_EQ(payment::splitSumMessage(999.9, 1000),
              QStringLiteral("La somme des paiements (1000) doit égaler le total (1000 HTG)."));
    EXPECT_EQ(payment::receivedShortScreenMessage(999.9, 1000),
              QStringLiteral("Montant reçu insuffisant (1000 < 1000 HTG)."));
    EXPECT_EQ(payment::receivedShortRecordingMessage(500, 740.4),
              QStringLiteral("Le montant reçu (500 HTG) est inférieur au total (740 HTG)."));
}

SalePaymentSplit split(const char* method, double amount) {
    return SalePaymentSplit{QString::fromLatin1(method), amount, std::nullopt};
}

TEST(PaymentChecks, SplitPayments) {
    const QString cash = QStringLiteral("cash");
    // 600 + 399.96 = 999.96 passes while 999.9 fails: a gap of 0.04 against the total is accepted
    // and a gap of 0.1 is not.
    EXPECT_EQ(screenCheck(1000, true, {split("cash", 600), split("moncash", 399.96)}, cash, {}),
              std::nullopt);
    EXPECT_EQ(screenCheck(1000, true, {split("cash", 600), split("moncash", 399.9)}, cash, {}),
              QStringLiteral("La somme des paiements (1000) doit égaler le total (1000 HTG)."));
    const QString twoLines =
        QStringLiteral("Ajoutez au moins deux lignes de paiement pour un paiement mixte.");
    // Lines with an empty, zero or negative amount are not payment lines.
    EXPECT_EQ(screenCheck(1000, true, {split("cash", 1000), split("moncash", 0)}, cash, {}),
              twoLines);
    EXPECT_EQ(screenCheck(1000, true, {split("cash", 1000), split("moncash", -5)}, cash, {}),
              twoLines);
    // An empty split list fails with the same two-lines message.
    EXPECT_EQ(screenCheck(1000, true, {}, cash, {}), twoLines);
}

TEST(PaymentChecks, TypedLines) {
    // Of these six typed lines only the first and last have a readable positive amount, so only
    // those two become splits.
    const std::vector<payment::TypedPaymentLine> lines = {
        {QStringLiteral("cash"), QStringLiteral(" 600,5 "), QStringLiteral("  ")},
        {QStringLiteral("moncash"), QStringLiteral(""), QStringLiteral("ignored")},
        {QStringLiteral("natcash"), QStringLiteral("abc"), QString()},
        {QStringLiteral("bank"), QStringLiteral("-20"), QString()},
        {QStringLiteral("other"), QStringLiteral("0"), QString()},
        {QStringLiteral("bank"), QStringLiteral("399.5"), QStringLiteral(" V-9 ")},
    };
    const auto splits = payment::buildPaymentSplits(lines);
    ASSERT_EQ(splits.size(), 2u);
    EXPECT_EQ(splits[0].method, QStringLiteral("cash"));
    EXPECT_DOUBLE_EQ(splits[0].amount, 600.5);
    // The blank reference becomes absent, and " V-9 " is trimmed.
    EXPECT_EQ(splits[0].paymentReference, std::nullopt);
    EXPECT_EQ(splits[1].paymentReference, QStringLiteral("V-9"));

    // Unreadable amounts count 0 in the running sum; negative ones count as typed.
    EXPECT_DOUBLE_EQ(payment::typedLinesSum(lines), 980);
    // The sum checked above is 600.5 − 20 + 399.5 = 980. 999.96 shows as 1000 and is within the
    // accepted gap, so no warning follows; 980 is short and gets the warning.
    EXPECT_EQ(payment::runningSumText(999.96, 1000), QStringLiteral("Somme : 1000 / 1000 HTG"));
    EXPECT_EQ(payment::runningSumText(980, 1000),
              QStringLiteral("Somme : 980 / 1000 HTG — doit égaler le total"));
}

TEST(PaymentChecks, CashReceived) {
    const QString cash = QStringLiteral("cash");
    // Received 999.99995 against 1000 is accepted and 999.9 is rejected, with the shown amount
    // again rounded to 1000.
    EXPECT_EQ(screenCheck(1000, false, {}, cash, 999.99995), std::nullopt);
    EXPECT_EQ(screenCheck(1000, false, {}, cash, 999.9),
              QStringLiteral("Montant reçu insuffisant (1000 < 1000 HTG)."));
    // Optional, and only for cash.
    EXPECT_EQ(screenCheck(1000, false, {}, cash, std::nullopt), std::nullopt);
    EXPECT_EQ(screenCheck(1000, false, {}, QStringLiteral("moncash"), 500.0), std::nullopt);

    // Change is received minus total, for cash only; there is none when the amount is short, when
    // nothing was received, or for any other method.
    EXPECT_EQ(payment::changeDue(cash, 1500.0, 1200), 300.0);
    EXPECT_EQ(payment::changeDue(cash, 1200.0, 1200), 0.0);
    EXPECT_EQ(payment::changeDue(cash, 1000.0, 1200), std::nullopt);
    EXPECT_EQ(payment::changeDue(QStringLiteral("natcash"), 1500.0, 1200), std::nullopt);
    EXPECT_EQ(payment::changeDue(cash, std::nullopt, 1200), std::nullopt);
}

}  // namespace
}  // namespace zivora
