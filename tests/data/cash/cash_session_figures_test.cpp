/*
 * Checks computeSessionFigures, which turns an opening float, a session's sales and its movements
 * into the figures of a till session, and also the row round trip of CashSession. The helpers
 * build the three sale shapes the figures tell apart: a single-method COMPTANT sale, a mixed sale
 * with payment lines and no method, and a CREDIT sale. The parameterised suite checks only
 * expectedCash, one drawer rule per case. The single test checks the counts and the per-method
 * totals.
 */
#include "data/models/cash_session.h"

#include <gtest/gtest.h>

namespace zivora {
namespace {

// Passing nullptr leaves paymentMethod unset. mixedSale relies on this, so its payment lines are
// the only source of methods.
SessionSale cashSale(double total, const char* method = "cash") {
    SessionSale s;
    s.id = QStringLiteral("v");
    s.type = QStringLiteral("COMPTANT");
    s.total = total;
    if (method) s.paymentMethod = QString::fromLatin1(method);
    return s;
}

SessionSale mixedSale(double total, std::vector<SalePaymentSplit> lines) {
    SessionSale s = cashSale(total, nullptr);
    s.payments = std::move(lines);
    return s;
}

SessionSale creditSale(double total) {
    SessionSale s;
    s.id = QStringLiteral("c");
    s.type = QStringLiteral("CREDIT");
    s.total = total;
    return s;
}

// The id joins the type and the amount, so movements in one case need different type and amount
// pairs to get different ids. ref becomes the referenceId that ties a refund to its sale.
CashMovement movement(const char* type, double amount, const char* method = "cash",
                      const char* ref = nullptr) {
    CashMovement m;
    m.id = QString::fromLatin1(type) + QString::number(amount);
    m.type = QString::fromLatin1(type);
    m.montant = amount;
    m.moyen = QString::fromLatin1(method);
    if (ref) m.referenceId = QString::fromLatin1(ref);
    return m;
}

struct Case {
    const char* name;
    double openingFloat;
    std::vector<SessionSale> sales;
    std::vector<CashMovement> movements;
    double expected;
};

class ExpectedCash : public ::testing::TestWithParam<Case> {};

TEST_P(ExpectedCash, FollowsTheDrawer) {
    const Case& c = GetParam();
    // EXPECT_DOUBLE_EQ is used rather than EXPECT_EQ because the figures are sums of doubles.
    const CashSessionFigures f = computeSessionFigures(c.openingFloat, c.sales, c.movements);
    EXPECT_DOUBLE_EQ(f.expectedCash, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    EveryKindOfMovement, ExpectedCash,
    ::testing::Values(
        Case{"float alone", 1000, {}, {}, 1000},
        Case{"cash sales", 500, {cashSale(250), cashSale(100)}, {}, 850},
        // Sales recorded before methods existed have none: they were cash.
        Case{"sale without a method", 0, {cashSale(300, nullptr)}, {}, 300},
        Case{"other methods stay out", 0, {cashSale(400, "moncash"), cashSale(60, "bank")}, {}, 0},
        Case{"mixed payment counts its cash line only",
             100,
             {mixedSale(1000, {{QStringLiteral("moncash"), 700, std::nullopt},
                               {QStringLiteral("cash"), 300, std::nullopt}})},
             {},
             400},
        Case{"mixed payment with two cash lines",
             0,
             {mixedSale(500, {{QStringLiteral("cash"), 200, std::nullopt},
                              {QStringLiteral("natcash"), 100, std::nullopt},
                              {QStringLiteral("CASH "), 200, std::nullopt}})},
             {},
             400},
        Case{"credit sales bring no cash", 200, {creditSale(900)}, {}, 200},
        Case{"cash in and out", 1000, {}, {movement("ENTREE", 500), movement("SORTIE", 1250)}, 250},
        Case{"debt payments received and suppliers paid",
             0,
             {cashSale(1000)},
             {movement("DETTE_CLIENT", 300), movement("PAIEMENT_FOURNISSEUR", 450)},
             850},
        // The sale was counted in the session it was made in; here only its refund.
        Case{"refund of a sale from an earlier session",
             1000,
             {cashSale(200)},
             {movement("REMBOURSEMENT", 350, "cash", "older-sale")},
             850},
        Case{"refund of a mixed sale leaves the drawer by its cash line only",
             1000,
             {},
             {movement("REMBOURSEMENT", 300, "cash", "mixed"),
              movement("REMBOURSEMENT", 700, "moncash", "mixed")},
             700},
        Case{"a sale refunded in its own session nets to nothing",
             100,
             {cashSale(400)},
             {movement("REMBOURSEMENT", 400, "cash", "v")},
             100},
        Case{"everything at once",
             2000,
             {cashSale(1500), creditSale(800),
              mixedSale(900, {{QStringLiteral("cash"), 400, std::nullopt},
                              {QStringLiteral("bank"), 500, std::nullopt}}),
              cashSale(250, "moncash")},
             {movement("ENTREE", 1000), movement("SORTIE", 300), movement("DETTE_CLIENT", 200),
              movement("PAIEMENT_FOURNISSEUR", 600), movement("REMBOURSEMENT", 150, "cash", "x")},
             // 2000 + 1500 + 400 - 150 + 1000 - 300 + 200 - 600
             4050}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // Test parameter names may hold only letters, digits and underscores, so every other
        // character of the description becomes an underscore.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Traced: the sales total is 100 + 300 + 200 + 1000 = 1600, credit included. Cash sales are 100
// plus the 400 cash line, and expected cash is 500 - 60 - 100 = 340. Refunds are counted by the
// sale they reference, so the lines for a and b make two. The other method expects its 600 sold
// less the 40 refunded, 560, and the 10 movement in that method changes neither it nor cashOut.
TEST(SessionFigures, CountsSalesRefundsAndMethods) {
    const CashSessionFigures f = computeSessionFigures(
        0,
        {cashSale(100), creditSale(300), creditSale(200),
         mixedSale(1000, {{QStringLiteral("moncash"), 600, std::nullopt},
                          {QStringLiteral("cash"), 400, std::nullopt}})},
        {movement("REMBOURSEMENT", 60, "cash", "a"), movement("REMBOURSEMENT", 40, "moncash", "a"),
         movement("REMBOURSEMENT", 100, "cash", "b"), movement("SORTIE", 10, "moncash")});
    EXPECT_EQ(f.salesCount, 4);
    EXPECT_EQ(f.creditSalesCount, 2);
    EXPECT_DOUBLE_EQ(f.creditSalesTotal, 500);
    EXPECT_DOUBLE_EQ(f.salesTotal, 1600);
    EXPECT_EQ(f.refundsCount, 2);  // two sales, three refund lines
    EXPECT_DOUBLE_EQ(f.cashSales, 500);
    EXPECT_DOUBLE_EQ(f.byMethod.at(QStringLiteral("moncash")), 600);
    EXPECT_DOUBLE_EQ(f.expectedFor(QStringLiteral("moncash")), 560);
    EXPECT_DOUBLE_EQ(f.expectedFor(QStringLiteral("bank")), 0);
    // A movement in another method is no cash out.
    EXPECT_DOUBLE_EQ(f.cashOut, 0);
    EXPECT_DOUBLE_EQ(f.expectedCash, 340);
}

TEST(SessionRecords, RoundTripThroughTheirRows) {
    CashSession s;
    s.id = QStringLiteral("s1");
    s.appareilId = QStringLiteral("till");
    s.appareilNom = QStringLiteral("Caisse 1");
    s.ouvertePar = QStringLiteral("Marie");
    s.ouverteLe = QStringLiteral("2025-03-07T23:10:00.000");
    s.fondCaisse = 1500;
    s.statut = QStringLiteral("FERMEE");
    s.especesComptees = 1250;
    s.ecart = -250;
    s.autresComptes = {{QStringLiteral("moncash"), 700.5}};
    s.updatedAt = s.ouverteLe;
    // Comparing the two maps checks that every field, the counts included, survives one write and
    // one read. FERMEE reads back as not open.
    const CashSession back = CashSession::fromMap(s.toMap());
    EXPECT_EQ(back.toMap(), s.toMap());
    EXPECT_FALSE(back.isOpen());
    EXPECT_DOUBLE_EQ(back.autresComptes.at(QStringLiteral("moncash")), 700.5);

    // A damaged counts text costs the counts, not the session.
    RowMap row = s.toMap();
    // autres_comptes holds the other-method counts as JSON text. Text that cannot be parsed leaves
    // them empty while the rest of the row still reads.
    row["autres_comptes"] = "{not json";
    EXPECT_TRUE(CashSession::fromMap(row).autresComptes.empty());
}

}  // namespace
}  // namespace zivora
