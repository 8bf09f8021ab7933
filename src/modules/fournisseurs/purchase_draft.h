#pragma once

#include "data/repositories/supplier_repository.h"

#include <QString>

#include <optional>
#include <vector>

namespace zivora {

// The lines of a supplier purchase being entered, and the checks before it is
// recorded. Lines are replaced, never changed in place.
class PurchaseDraft {
public:
    const std::vector<SupplierPurchaseLine>& lines() const { return m_lines; }
    bool isEmpty() const { return m_lines.empty(); }

    void add(const Product& product, qint64 quantity);  // each addition is its own line
    void plus(int index);
    void minus(int index);  // below 1 removes the line
    void remove(int index);
    void clear() { m_lines.clear(); }

    double total() const;  // at purchase prices
    // "2 x 150 HTG = 300 HTG"
    static QString lineText(const SupplierPurchaseLine& line);
    // The first check that fails, in order, or nothing.
    std::optional<QString> refusal(bool mayPurchase, const QString& supplierId) const;

private:
    std::vector<SupplierPurchaseLine> m_lines;
};

}  // namespace zivora
