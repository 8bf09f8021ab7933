#pragma once

#include "data/models/models.h"

#include <QAbstractListModel>
#include <QHash>
#include <QStyledItemDelegate>

#include <vector>

namespace zivora {

// The products offered at the till, filtered by name as the cashier types. Kept
// flat (names lower-cased once) so that 10,000 products filter within a frame.
class ProductCatalogModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { productIdRole = Qt::UserRole + 1, priceTextRole, stockTextRole, inCartRole };

    explicit ProductCatalogModel(QObject* parent = nullptr);

    void setProducts(const std::vector<Product>& products);
    // Quantity already in the cart by product id (shown on the tiles).
    void setCartQuantities(QHash<QString, qint64> quantities);
    // Keeps the products whose lower-cased name contains the lower-cased text.
    void setFilter(const QString& text);
    QString filter() const { return m_filter; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QString productIdAt(int row) const;

private:
    struct Entry {
        QString id;
        QString name;
        QString lowerName;
        QString priceText;
        qint64 stock = 0;
    };
    void _refilter();

    std::vector<Entry> m_all;
    std::vector<int> m_shown;  // indices into m_all
    QHash<QString, qint64> m_inCart;
    QString m_filter;
};

// A product tile of the desktop grid: name (two lines at most), price, stock.
class ProductTileDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setTileSize(QSize size) { m_size = size; }

private:
    QSize m_size{200, 104};
};

// A row of the product dialog: name, "Stock: n", price on the right.
class ProductRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace zivora
