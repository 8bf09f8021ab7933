/*
 * Table-driven checks of the barcode and credit-limit helpers. expectedCheckDigit gives a check
 * digit only for all-digit codes of 8, 12 or 13 characters, and nullopt for anything else.
 * problemWith gives a French message or nothing. normalized trims the code and gives nothing when
 * the code is blank. CreditLimitCheck lets debt plus sale reach the limit but not pass it, and it
 * never refuses when there is no limit.
 */
#include "data/models/barcode.h"
#include "data/models/credit_limit.h"

#include <gtest/gtest.h>

namespace zivora {
namespace {

TEST(Barcode, CheckDigitOfEanAndUpcCodesOthersAsTyped) {
    struct Case {
        const char* code;
        // The expected digit is reported even for codes whose last digit is wrong, so it does not
        // depend on the code being valid.
        std::optional<int> expected;  // the check digit the code calls for
        const char* problem;          // "" when the code can be a product's
    };
    // EAN-8 example: for 9638507 the weights 3,1,3,1,… give 27+6+9+8+15+0+21=86, so the check
    // digit is 4. That makes 96385074 valid and 96385075 a problem.
    const Case cases[] = {
        {"3017620422003", 3, ""},  // EAN-13
        {"4006381333931", 1, ""},  // EAN-13
        {"5901234123450", 7, "Code-barres invalide : chiffre de contrôle attendu 7."},
        {"96385074", 4, ""},  // EAN-8
        {"96385075", 4, "Code-barres invalide : chiffre de contrôle attendu 4."},
        {"036000291452", 2, ""},  // UPC-A
        {"036000291450", 2, "Code-barres invalide : chiffre de contrôle attendu 2."},
        {"0000000000000", 0, ""},
        {"1234567", std::nullopt, ""},         // seven digits: a shop's own
        {"12345678901234", std::nullopt, ""},  // fourteen: not checked
        {"301762042200X", std::nullopt, ""},   // Code 128 may mix letters in
        {"ABC-123 / lot 4", std::nullopt, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        const QString code = QString::fromLatin1(k.code);
        EXPECT_EQ(barcode::expectedCheckDigit(code), k.expected);
        EXPECT_EQ(barcode::problemWith(code).value_or(QString()), QString::fromUtf8(k.problem));
    }
    // A code of 64 characters is accepted, and a code of 65 is refused with the length message.
    EXPECT_FALSE(barcode::problemWith(QString(64, u'A')));
    EXPECT_EQ(barcode::problemWith(QString(65, u'A')),
              QStringLiteral("Code-barres trop long : 64 caractères au plus."));
    // A tab inside the code is a problem. Only its presence is checked here, not the message.
    EXPECT_TRUE(barcode::problemWith(QStringLiteral("12\t34")));
    EXPECT_EQ(barcode::normalized(QStringLiteral("  3017620422003 ")),
              QStringLiteral("3017620422003"));
    EXPECT_FALSE(barcode::normalized(QStringLiteral("   ")));
}

TEST(CreditLimit, TheDebtPlusTheSaleMayReachTheLimitNotPassIt) {
    struct Case {
        const char* label;
        std::optional<double> limit;
        double debt;
        double sale;
        bool exceeded;
    };
    // In doubles, 0.1+0.2 is slightly above 0.3, so the "equal through reals" case passes only if
    // the comparison tolerates that rounding.
    const Case cases[] = {
        {"equal", 5000, 3500, 1500, false},          {"equal through reals", 0.3, 0.1, 0.2, false},
        {"above", 5000, 4000, 1500, true},           {"above by a gourde", 5000, 3500, 1501, true},
        {"no limit", std::nullopt, 1e9, 1e9, false}, {"zero limit", 0, 0, 1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        EXPECT_EQ((CreditLimitCheck{k.limit, k.debt, k.sale}.exceeded()), k.exceeded);
    }
    EXPECT_EQ((CreditLimitCheck{5000.0, 4000, 1500}.refusal()),
              QStringLiteral("Plafond de crédit dépassé : dette HTG 4,000 + vente HTG 1,500 > "
                             "plafond HTG 5,000."));
    EXPECT_EQ(creditRemainingText(5000, 2500), QStringLiteral("Reste : HTG 2,500"));
    // When the debt is above the limit, the remaining amount shows as 0 rather than a negative
    // number.
    EXPECT_EQ(creditRemainingText(5000, 6000), QStringLiteral("Reste : HTG 0"));
}

}  // namespace
}  // namespace zivora
