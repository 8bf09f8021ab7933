/*
 * Tests computeSalePricing, which prices a cart and returns one priced line per input line, in
 * input order, plus the total. A line outside any promotion group is priced alone with dozen,
 * lot-of-three and unit prices, then its own discount is taken off, floored at zero. Lines whose
 * products share a group key and have a positive promotion price are pooled. Each full three units
 * costs the promotion price of the group's first line, and leftover units pay full price on that
 * first line. expectPricing compares every line and the total against numbers worked by hand.
 */
#include "data/models/sale_pricing.h"

#include <gtest/gtest.h>

#include <vector>

namespace zivora {
namespace {

// The id and the name are both set to the given text; lot, dozen, group and promotion fields not
// passed stay absent.
Product product(const char* name, double unit, std::optional<double> lot3 = std::nullopt,
                std::optional<double> dozen = std::nullopt,
                std::optional<QString> group = std::nullopt,
                std::optional<double> promo3 = std::nullopt) {
    Product p;
    p.id = QString::fromLatin1(name);
    p.nom = QString::fromLatin1(name);
    p.prixVente = unit;
    p.prixPar3 = lot3;
    p.prixPar12 = dozen;
    p.promoGroup = std::move(group);
    p.promoPriceFor3 = promo3;
    return p;
}

// The usual product of the worked examples: 50 a unit, 140 the three, 500 the dozen.
Product standard() {
    return product("A", 50, 140, 500);
}

// One worked cart: the expected total of each line in cart order, and the expected cart total.
struct Case {
    const char* name;
    std::vector<SaleLineInput> cart;
    std::vector<double> lineTotals;
    double total;
};

// Besides the totals, each priced line must keep the product, quantity and discount of the input
// line at the same index.
void expectPricing(const Case& c) {
    const SalePricingResult r = computeSalePricing(c.cart);
    ASSERT_EQ(r.lines.size(), c.cart.size()) << c.name;
    for (size_t i = 0; i < c.cart.size(); ++i) {
        EXPECT_DOUBLE_EQ(r.lines[i].lineTotal, c.lineTotals[i]) << c.name << " line " << i;
        EXPECT_EQ(r.lines[i].product.id, c.cart[i].product.id) << c.name;
        EXPECT_EQ(r.lines[i].quantity, c.cart[i].quantity) << c.name;
        EXPECT_EQ(r.lines[i].remiseHtg, c.cart[i].remiseHtg) << c.name;
    }
    EXPECT_DOUBLE_EQ(r.total, c.total) << c.name;
}

TEST(SalePricing, LotAndDozenRules) {
    const Product noLot = product("N", 50, std::nullopt, 500);
    // Worked for standard(): 17 units are one dozen (500), one lot (140) and two units (100), so
    // 740. 11 units are three lots (420) and two units (100), so 520. A discount of 80 on one unit
    // of 50 floors at 0.
    const std::vector<Case> cases = {
        {"17 units", {{standard(), 17, {}}}, {740}, 740},
        {"17 units, discount 40", {{standard(), 17, 40.0}}, {700}, 700},
        {"14 units: dozen and two units, no lot", {{standard(), 14, {}}}, {600}, 600},
        {"15 units: dozen and one lot", {{standard(), 15, {}}}, {640}, 640},
        {"12 units: exactly one dozen", {{standard(), 12, {}}}, {500}, 500},
        {"11 units without a lot price", {{noLot, 11, {}}}, {550}, 550},
        {"11 units: three lots and two units", {{standard(), 11, {}}}, {520}, 520},
        {"1 unit, discount above the amount", {{standard(), 1, 80.0}}, {0}, 0},
        {"same product on two lines stays separate",
         {{standard(), 2, {}}, {standard(), 2, {}}},
         {100, 100},
         200},
        {"zero lot prices count as absent", {{product("Z", 10, 0.0, 0.0), 12, {}}}, {120}, 120},
        {"negative lot prices count as absent",
         {{product("Z", 10, -5.0, -1.0), 12, {}}},
         {120},
         120},
        {"discount applies after lot prices of its own line",
         {{standard(), 3, 10.0}, {standard(), 3, {}}},
         {130, 140},
         270},
    };
    for (const Case& c : cases) expectPricing(c);
}

TEST(SalePricing, EmptyCart) {
    const SalePricingResult r = computeSalePricing({});
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.total, 0.0);
}

TEST(SalePricing, PromotionGroups) {
    const Product b = product("B", 30, std::nullopt, std::nullopt, QStringLiteral("G"), 75);
    const Product c = product("C", 40, std::nullopt, std::nullopt, QStringLiteral("G"), 90);
    // Worked: B x2, C x2 pools four units into one lot at B's 75, so 25 a unit, plus one
    // full-price unit of 30 on B. B pays 30 + 25 = 55 and C pays 2 × 25 = 50. In the reversed cart
    // the lot costs C's 90, so 30 a unit: C pays 40 + 30 = 70 and B pays 60.
    const std::vector<Case> cases = {
        {"B x2, C x2: price of B, full-price unit on B", {{b, 2, {}}, {c, 2, {}}}, {55, 50}, 105},
        {"C x2, B x2: price of C, full-price unit on C", {{c, 2, {}}, {b, 2, {}}}, {70, 60}, 130},
        {"B x1, C x1: no lot, full prices", {{b, 1, {}}, {c, 1, {}}}, {30, 40}, 70},
        {"individual line first, group after", {{b, 3, {}}, {standard(), 1, {}}}, {75, 50}, 125},
        {"group discount floors at zero", {{b, 3, 100.0}}, {0}, 0},
    };
    for (const Case& cs : cases) expectPricing(cs);
}

TEST(SalePricing, GroupKeysAreExactAndLotPricesIgnoredInsideGroups) {
    // Same letters, other case: two groups, neither fills a lot of three.
    const Product upper = product("U", 30, 10, 20, QStringLiteral("g"), 60);
    const Product lower = product("L", 30, 10, 20, QStringLiteral("G"), 60);
    // Keys g and G form two groups of two units and one unit, so neither reaches three and every
    // unit pays its unit price of 30.
    expectPricing({"case-sensitive keys", {{upper, 2, {}}, {lower, 1, {}}}, {60, 30}, 90});

    // A trailing blank makes another key.
    const Product spaced = product("S", 30, std::nullopt, std::nullopt, QStringLiteral("G "), 60);
    expectPricing({"untrimmed keys", {{lower, 2, {}}, {spaced, 1, {}}}, {60, 30}, 90});

    // An empty key is a key: three units together make one lot.
    const Product e1 = product("E1", 30, std::nullopt, std::nullopt, QStringLiteral(""), 60);
    const Product e2 = product("E2", 35, std::nullopt, std::nullopt, QStringLiteral(""), 90);
    // Three units under the empty key make one lot at E1's 60, so 20 a unit: E1 pays 20 and E2
    // pays 40.
    expectPricing({"empty key", {{e1, 1, {}}, {e2, 2, {}}}, {20, 40}, 60});

    // A group without a set promotion price is an individual line with its lot prices.
    const Product noPromo = product("P", 50, 140, 500, QStringLiteral("G"), 0.0);
    // A promotion price of 0 forms no group, so the lot price of 140 applies to the three units.
    expectPricing({"no promo price", {{noPromo, 3, {}}}, {140}, 140});

    // Lot and dozen prices never apply inside a group.
    const Product grouped = product("Q", 50, 1, 1, QStringLiteral("H"), 90);
    // Twelve grouped units are four lots at 90, so 360, even though lot and dozen prices of 1
    // would be far cheaper.
    expectPricing({"lots ignored", {{grouped, 12, {}}}, {360}, 360});
}

TEST(SalePricing, PromotionUnitPriceIsNotRounded) {
    const Product p = product("R", 50, std::nullopt, std::nullopt, QStringLiteral("X"), 100);
    const SalePricingResult r = computeSalePricing({{p, 1, {}}, {p, 3, {}}});
    // Q = 4: one full-price unit on the first line, three promotional units after it.
    EXPECT_DOUBLE_EQ(r.lines[0].lineTotal, 50.0);
    // Each promotional unit costs exactly 100 / 3, so the line total is compared with the
    // unrounded product.
    EXPECT_DOUBLE_EQ(r.lines[1].lineTotal, 3 * (100.0 / 3.0));
    EXPECT_DOUBLE_EQ(r.total, 50.0 + 3 * (100.0 / 3.0));

    const SalePricingResult single = computeSalePricing({{p, 3, {}}, {p, 1, {}}});
    // The first line takes the full-price unit: 1 full + 2 promotional, then 1 promotional.
    EXPECT_DOUBLE_EQ(single.lines[0].lineTotal, 50.0 + 2 * (100.0 / 3.0));
    EXPECT_DOUBLE_EQ(single.lines[1].lineTotal, 100.0 / 3.0);
}

TEST(SalePricing, LinesKeepTheirPositionsWhateverTheGrouping) {
    const Product g1 = product("G1", 30, std::nullopt, std::nullopt, QStringLiteral("G"), 75);
    const Product h1 = product("H1", 20, std::nullopt, std::nullopt, QStringLiteral("H"), 45);
    const Product a = standard();
    const std::vector<SaleLineInput> cart = {
        {g1, 1, {}}, {a, 3, {}}, {h1, 3, {}}, {g1, 2, {}}, {a, 1, {}}};
    const SalePricingResult r = computeSalePricing(cart);
    ASSERT_EQ(r.lines.size(), 5u);
    const std::vector<QString> ids = {QStringLiteral("G1"), QStringLiteral("A"),
                                      QStringLiteral("H1"), QStringLiteral("G1"),
                                      QStringLiteral("A")};
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(r.lines[i].product.id, ids[i]);
    EXPECT_DOUBLE_EQ(r.lines[0].lineTotal, 25);   // G: 3 units, one lot at 75
    EXPECT_DOUBLE_EQ(r.lines[1].lineTotal, 140);  // lot of three
    EXPECT_DOUBLE_EQ(r.lines[2].lineTotal, 45);   // H: one lot
    EXPECT_DOUBLE_EQ(r.lines[3].lineTotal, 50);
    EXPECT_DOUBLE_EQ(r.lines[4].lineTotal, 50);
    // 25 + 140 + 45 + 50 + 50 = 310.
    EXPECT_DOUBLE_EQ(r.total, 310);
}

}  // namespace
}  // namespace zivora
