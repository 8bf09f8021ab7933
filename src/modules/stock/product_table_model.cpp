/*
 * Holds the product list for Qt views and filters it for the search. setProducts replaces the rows
 * in a model reset and rebuilds a parallel vector of lower-cased names, which filterAcceptsRow
 * reads instead of lowering every name on each keystroke. setSyncRefusals swaps the id-to-reason
 * map and marks every cell changed so views repaint. Custom roles expose stock, the low-stock
 * flag, the lowered name, the id and the refusal reason, and display text is formatted per column.
 * ProductFilterProxy keeps the search needle and maps its rows back to products for totals and
 * actions.
 */
#include "modules/stock/product_table_model.h"

#include "modules/stock/product_rules.h"
#include "modules/stock/shop_format.h"

namespace zivora {

// m_lowerNames must stay index-aligned with m_products; both are rebuilt between the begin and end
// of the reset, so views never see one without the other.
void ProductTableModel::setProducts(std::vector<Product> products) {
    beginResetModel();
    m_products = std::move(products);
    m_lowerNames.clear();
    m_lowerNames.reserve(m_products.size());
    for (const Product& p : m_products) m_lowerNames.push_back(p.nom.toLower());
    endResetModel();
}

// With no rows there is no valid cell to name, so no signal is sent; otherwise the whole grid,
// from the first cell to the actions column of the last row, is marked changed.
void ProductTableModel::setSyncRefusals(QHash<QString, QString> refusals) {
    m_refusals = std::move(refusals);
    if (count() > 0) Q_EMIT dataChanged(index(0, 0), index(count() - 1, kColumnCount - 1));
}

// An out-of-range row and an empty map both give an empty string, which the callers below read as
// "not refused".
QString ProductTableModel::syncRefusal(int row) const {
    if (row < 0 || row >= count() || m_refusals.isEmpty()) return {};
    return m_refusals.value(m_products[static_cast<size_t>(row)].id);
}

// A flat table: only the invisible root has rows or columns.
int ProductTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int ProductTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// Rows past count() give an empty QVariant. The refusal role returns a null QVariant rather than
// an empty string when there is no reason. The tooltip exists only on the name column, with the
// reason on a second line. cActions has no display text here.
QVariant ProductTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const Product& p = m_products[static_cast<size_t>(index.row())];
    switch (role) {
        case StockRole:
            return p.quantiteStock;
        case LowStockRole:
            return ProductRules::isLowStock(p.quantiteStock);
        case LowerNameRole:
            return m_lowerNames[static_cast<size_t>(index.row())];
        case IdRole:
            return p.id;
        case SyncRefusalRole: {
            const QString reason = syncRefusal(index.row());
            return reason.isEmpty() ? QVariant() : QVariant(reason);
        }
        case Qt::ToolTipRole: {
            if (index.column() != cName) return {};
            const QString reason = syncRefusal(index.row());
            if (reason.isEmpty()) return p.nom;
            return p.nom + QStringLiteral("\nNon synchronisé : ") + reason;
        }
        case Qt::DisplayRole:
            switch (index.column()) {
                case cName:
                    return p.nom;
                case cUnit:
                    return ProductRules::unitText(p.unite);
                case cStock:
                    return QString::number(p.quantiteStock);
                case cPrice:
                    return shop::moneyText(p.prixVente);
                case cPrice3:
                    return ProductRules::optionalMoney(p.prixPar3);
                case cPrice12:
                    return ProductRules::optionalMoney(p.prixPar12);
                case cBarcode:
                    return p.codeBarre.value_or(QStringLiteral("-"));
                default:
                    return {};
            }
        default:
            return {};
    }
}

// Only horizontal display headers have text; titles holds one entry per Column value, in the same
// order, and out-of-range sections get nothing.
QVariant ProductTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const titles[] = {"PRODUIT",  "UNITÉ",     "STOCK",       "PRIX UNIT.",
                                         "PRIX / 3", "PRIX / 12", "CODE-BARRES", "ACTIONS"};
    if (section < 0 || section >= kColumnCount) return {};
    return QString::fromUtf8(titles[section]);
}

// The raw text is kept for search(). The needle is lower-cased but not trimmed, and a blank text
// empties it so every row passes. invalidateRowsFilter reruns filterAcceptsRow over the source
// rows.
void ProductFilterProxy::setSearch(const QString& text) {
    m_search = text;
    m_needle = text.trimmed().isEmpty() ? QString() : text.toLower();
    invalidateRowsFilter();
}

// Sums stock over the rows listed right now: if "riz" matches two products holding 4 and 10, the
// total is 14.
qint64 ProductFilterProxy::listedStock() const {
    qint64 total = 0;
    for (int r = 0; r < rowCount(); ++r) total += productAt(r).quantiteStock;
    return total;
}

// Assumes the source model is a ProductTableModel, and maps the proxy row through column 0 back to
// a source row.
const Product& ProductFilterProxy::productAt(int proxyRow) const {
    auto* model = static_cast<ProductTableModel*>(sourceModel());
    return model->product(mapToSource(index(proxyRow, 0)).row());
}

// The name test uses the cached lower-case names; the barcode may be absent and is compared
// ignoring case.
bool ProductFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (m_needle.isEmpty()) return true;
    auto* model = static_cast<ProductTableModel*>(sourceModel());
    if (model->lowerName(sourceRow).contains(m_needle)) return true;
    const auto& code = model->product(sourceRow).codeBarre;
    return code && code->contains(m_needle, Qt::CaseInsensitive);
}

}  // namespace zivora
