#pragma once

#include "data/models/models.h"

#include <optional>
#include <vector>

namespace zivora {

// One cart line to price.
struct SaleLineInput {
    Product product;
    qint64 quantity = 0;
    std::optional<double> remiseHtg;  // absent, or greater than 0
};

// One priced cart line; the input copied with its amount after lot prices and discount.
struct PricedSaleLine {
    Product product;
    qint64 quantity = 0;
    std::optional<double> remiseHtg;
    double lineTotal = 0;  // never below 0
};

struct SalePricingResult {
    std::vector<PricedSaleLine> lines;  // one per input line, same positions
    double total = 0;
};

// The one place sale amounts come from: dozens, then lots of three, then units for
// ordinary lines; promotion groups priced together. Nothing is rounded.
SalePricingResult computeSalePricing(const std::vector<SaleLineInput>& lines);

}  // namespace zivora
