/*
 * Exposes the loaded history rows to list views, one SaleWithClient per row kept in a vector.
 * data() builds the display strings from the sales format and history rules helpers on each
 * request, so nothing is cached per role. reset replaces every row in one model reset. append adds
 * a page at the end with an insert notification, so the existing rows and the scroll position
 * stay.
 */
#include "modules/ventes/sales_history_model.h"

#include "modules/ventes/sales_format.h"
#include "modules/ventes/sales_history_rules.h"

namespace zivora {

int SalesHistoryModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has children.
    return parent.isValid() ? 0 : size();
}

QVariant SalesHistoryModel::data(const QModelIndex& index, int role) const {
    // Invalid indexes and rows past the end return an empty variant, so a stale index after a
    // reset never reaches at(), which would throw.
    if (!index.isValid() || index.row() >= size()) return {};
    const SaleWithClient& row = at(index.row());
    switch (role) {
        // DisplayRole falls through to the type label, so a plain view without the delegate still
        // shows text for each row.
        case Qt::DisplayRole:
        case typeLabelRole:
            return salesformat::saleTypeLabel(row.sale.type);
        case dateRole:
            return salesformat::dateText(row.sale.date);
        case statusRole:
            return SalesHistoryRules::cardStatusLine(row.sale);
        case clientRole:
            // A missing client name becomes an empty string, which the delegate treats as no line.
            return row.clientName.value_or(QString());
        case totalRole:
            return salesformat::money(row.sale.total);
        case balanceRole:
            return SalesHistoryRules::cardBalanceLine(row.sale);
        case refundedRole:
            return row.sale.isAnyRefund();
        default:
            return {};
    }
}

void SalesHistoryModel::reset(std::vector<SaleWithClient> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void SalesHistoryModel::append(std::vector<SaleWithClient> rows) {
    // An empty page returns early, because beginInsertRows would otherwise get a last row of first
    // - 1.
    if (rows.empty()) return;
    const int first = size();
    // Example: with 50 rows shown and a page of 50 arriving, rows 50 to 99 are inserted.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (auto& r : rows) m_rows.push_back(std::move(r));
    endInsertRows();
}

}  // namespace zivora
