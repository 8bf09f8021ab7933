/*
 * Computes each cart line's amount and the sale total. Lines whose product has no promotion are
 * priced one by one: dozens first, then lots of three, then single units, minus the line's
 * discount, floored at 0. Lines with a promotion group and a positive three-unit price are pooled
 * by exact group key, in order of first appearance. Their combined quantity is priced in lots of
 * three at the promotion price, and the units left over are charged at full price on the group's
 * earliest lines. The result lines keep the input positions.
 */
#include "data/models/sale_pricing.h"

#include <QHash>

#include <algorithm>

namespace zivora {

namespace {

// Lot prices and promotion prices count only when strictly positive.
bool isSet(const std::optional<double>& price) {
    return price && *price > 0;
}

bool inPromotion(const Product& p) {
    // A product with a group but no positive three-unit price is priced as an ordinary line.
    return p.promoGroup && isSet(p.promoPriceFor3);
}

double floorAtZero(double amount) {
    return amount > 0 ? amount : 0.0;
}

double priceIndividualLine(const SaleLineInput& line) {
    const Product& p = line.product;
    const qint64 q = line.quantity;
    qint64 rest = q;
    double amount = 0.0;
    // Example: q=17, prixPar12=100, prixPar3=30, prixVente=12. One dozen costs 100, leaving 5; one
    // lot of three costs 30, leaving 2; two units cost 24. The line comes to 154. Without
    // prixPar12, the same 17 units become 5 lots of three plus 2 units.
    if (q >= 12 && isSet(p.prixPar12)) {
        amount = static_cast<double>(q / 12) * *p.prixPar12;
        rest = q % 12;
    }
    if (rest >= 3 && isSet(p.prixPar3)) {
        amount += static_cast<double>(rest / 3) * *p.prixPar3;
        rest = rest % 3;
    }
    amount += static_cast<double>(rest) * p.prixVente;
    // The discount is taken off after all lot pricing, and a larger discount leaves the line at 0,
    // not negative.
    amount -= line.remiseHtg.value_or(0.0);
    return floorAtZero(amount);
}

}  // namespace

SalePricingResult computeSalePricing(const std::vector<SaleLineInput>& lines) {
    SalePricingResult result;
    result.lines.reserve(lines.size());
    for (const SaleLineInput& in : lines)
        result.lines.push_back(PricedSaleLine{in.product, in.quantity, in.remiseHtg, 0.0});
    // Empty input gives no lines and a total of 0.
    if (lines.empty()) return result;

    std::vector<size_t> individual;
    std::vector<std::vector<size_t>> groups;  // in order of first appearance
    QHash<QString, size_t> groupIndex;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Product& p = lines[i].product;
        if (!inPromotion(p)) {
            individual.push_back(i);
            continue;
        }
        // Exact key: case-sensitive, untrimmed; an empty key is a key too.
        const QString key = p.promoGroup->isNull() ? QStringLiteral("") : *p.promoGroup;
        auto it = groupIndex.find(key);
        if (it == groupIndex.end()) {
            it = groupIndex.insert(key, groups.size());
            groups.emplace_back();
        }
        groups[it.value()].push_back(i);
    }

    double total = 0.0;
    for (size_t i : individual) {
        result.lines[i].lineTotal = priceIndividualLine(lines[i]);
        total += result.lines[i].lineTotal;
    }

    std::vector<qint64> fullPrice;
    for (const auto& group : groups) {
        // The first line's product sets the price for the whole group.
        const double unitPromo = *lines[group.front()].product.promoPriceFor3 / 3.0;
        qint64 sum = 0;
        for (size_t i : group) sum += lines[i].quantity;
        // Example: group quantities 2 and 5 sum to 7, giving promoUnits 6 and fullLeft 1. The
        // first line takes that one full-price unit plus 1 promotion unit; the second line takes 5
        // promotion units.
        const qint64 promoUnits = (sum / 3) * 3;
        qint64 fullLeft = sum % 3;

        // Units left over from the lots are charged full price on the earliest lines.
        fullPrice.assign(group.size(), 0);
        for (size_t k = 0; k < group.size() && fullLeft > 0; ++k) {
            // The max with 0 keeps a negative quantity from adding units to fullLeft.
            const qint64 take = std::max<qint64>(0, std::min(fullLeft, lines[group[k]].quantity));
            fullPrice[k] = take;
            fullLeft -= take;
        }

        qint64 given = 0;
        for (size_t k = 0; k < group.size(); ++k) {
            const SaleLineInput& line = lines[group[k]];
            const qint64 f = fullPrice[k];
            qint64 p = std::max<qint64>(0, line.quantity - f);
            // The cap keeps the promotion units handed out from ever exceeding the pooled lots.
            if (given + p > promoUnits) p = promoUnits - given;
            given += p;
            const double amount = static_cast<double>(p) * unitPromo +
                                  static_cast<double>(f) * line.product.prixVente -
                                  line.remiseHtg.value_or(0.0);
            result.lines[group[k]].lineTotal = floorAtZero(amount);
            total += result.lines[group[k]].lineTotal;
        }
    }
    result.total = total;
    return result;
}

}  // namespace zivora
