/*
 * Serves sale rows from a vector it does not own, together with a per-sale profit map. setSales
 * resets the model and clears the profits. setProfits swaps the map and signals a change on every
 * row without a reset.
 */
#include "modules/reports/sales_report_model.h"

#include "modules/ventes/sales_format.h"

namespace zivora {

int SalesReportModel::rowCount(const QModelIndex& parent) const {
    // A child index or no vector gives zero rows, so a null list shows nothing.
    return parent.isValid() || !m_sales ? 0 : static_cast<int>(m_sales->size());
}

QVariant SalesReportModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Sale& sale = (*m_sales)[static_cast<size_t>(index.row())];
    // Only the exact code CREDIT counts as credit; every other type shows as a cash sale.
    const bool credit = sale.type == QLatin1String("CREDIT");
    switch (role) {
        case Qt::DisplayRole:
        case typeLabelRole:
            return credit ? QStringLiteral("Vente crédit") : QStringLiteral("Vente comptant");
        case dateRole:
            return salesformat::dateTimeText(sale.date);
        case totalRole:
            return salesformat::money(sale.total);
        case profitRole: {
            // When profits are hidden or the sale is missing from the map, the text is empty, and
            // the delegate draws no profit line.
            if (!m_showProfits) return QString();
            const auto it = m_profits.constFind(sale.id);
            if (it == m_profits.constEnd()) return QString();
            return QStringLiteral("Bénéfice : ") + salesformat::money(*it);
        }
        case profitNegativeRole:
            // Missing ids default to 0, which is not negative; this role ignores m_showProfits.
            return m_profits.value(sale.id, 0) < 0;
        case creditRole:
            return credit;
        default:
            return {};
    }
}

void SalesReportModel::setSales(const std::vector<Sale>* sales) {
    beginResetModel();
    m_sales = sales;
    // Profits are cleared with the sales, so the previous list's figures never show on the new
    // rows.
    m_profits.clear();
    endResetModel();
}

void SalesReportModel::setProfits(QHash<QString, double> profits, bool shown) {
    m_profits = std::move(profits);
    m_showProfits = shown;
    // Skipped on an empty list, where the last index would be row −1.
    if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

}  // namespace zivora
