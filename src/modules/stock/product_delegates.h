#pragma once

#include <QSet>
#include <QString>
#include <QStyledItemDelegate>

namespace zivora {

// Paints the table's stock badge (red when low) and its actions button.
class ProductTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

Q_SIGNALS:
    void actionsRequested(const QModelIndex& index, const QPoint& globalPos);
};

// One expandable row per product for narrow widths: name, stock badge and price;
// unfolded, the unit and the three prices.
class FoldingProductRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kCollapsedHeight = 72;
    static constexpr int kDetailLine = 26;

    void setShowActions(bool show) { m_showActions = show; }
    bool isExpanded(const QString& id) const { return m_expanded.contains(id); }
    void toggle(const QString& id);

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

Q_SIGNALS:
    void actionsRequested(const QModelIndex& index, const QPoint& globalPos);
    void expansionChanged(const QModelIndex& index);

private:
    QSet<QString> m_expanded;
    bool m_showActions = false;
};

// Paints a stock badge: "text" in a rounded pill, red when low, green otherwise.
void paintStockBadge(QPainter* p, const QRect& area, const QString& text, bool low,
                     Qt::Alignment align);

}  // namespace zivora
