#pragma once

#include "data/models/models.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSortFilterProxyModel>

#include <vector>

namespace zivora {

// The catalogue as rows for the table and the expandable list (one model for both).
class ProductTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        cName,
        cUnit,
        cStock,
        cPrice,
        cPrice3,
        cPrice12,
        cBarcode,
        cActions,
        kColumnCount
    };
    enum Role {
        StockRole = Qt::UserRole + 1,
        LowStockRole,
        LowerNameRole,
        IdRole,
        SyncRefusalRole  // the service's reason for refusing the product, if it did
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setProducts(std::vector<Product> products);
    // Products the service refused: id -> its reason.
    void setSyncRefusals(QHash<QString, QString> refusals);
    QString syncRefusal(int row) const;
    const Product& product(int row) const { return m_products[static_cast<size_t>(row)]; }
    int count() const { return static_cast<int>(m_products.size()); }
    const QString& lowerName(int row) const { return m_lowerNames[static_cast<size_t>(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    std::vector<Product> m_products;
    std::vector<QString> m_lowerNames;  // lower-cased once, not on every keystroke
    QHash<QString, QString> m_refusals;
};

// The search: a blank text lists everything, otherwise names or barcodes containing it.
class ProductFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setSearch(const QString& text);
    QString search() const { return m_search; }
    // Number of listed products and the sum of their stock.
    int listedCount() const { return rowCount(); }
    qint64 listedStock() const;
    const Product& productAt(int proxyRow) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_search;
    QString m_needle;  // lower case; empty when the search is blank
};

}  // namespace zivora
