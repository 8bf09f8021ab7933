/*
 * Keeps a flat copy of the products, with names lower-cased once and price texts built once, plus
 * a list of indices of the rows that match the current filter. data() always reads through that
 * index list, so filtering rebuilds only indices and never the entries. Cart quantities live in a
 * separate hash keyed by product id; changing them emits dataChanged for the stock and in-cart
 * roles instead of resetting the model. Two delegates paint the rows: tiles for the grid, which
 * read the in-cart role to tint the card, and compact rows for the search dialog, which take the
 * stock number back out of the stock text.
 */
#include "modules/ventes/product_catalog_model.h"

#include "data/models/sale_payment.h"
#include "shared_ui/fonts.h"
#include "shared_ui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace zivora {

ProductCatalogModel::ProductCatalogModel(QObject* parent) : QAbstractListModel(parent) {}

// The reset spans both the rebuild and the refilter, so a view never sees m_shown holding indices
// past a shorter m_all; the current filter is kept and applied to the new list.
void ProductCatalogModel::setProducts(const std::vector<Product>& products) {
    beginResetModel();
    m_all.clear();
    m_all.reserve(products.size());
    for (const Product& p : products)
        m_all.push_back({p.id, p.nom, p.nom.toLower(),
                         wholeGourdes(p.prixVente) + QStringLiteral(" HTG"), p.quantiteStock});
    _refilter();
    endResetModel();
}

// The row count does not change here, so one dataChanged over every shown row is enough; with no
// rows shown, index(-1) would be invalid, so nothing is emitted, and hidden rows pick up the new
// hash when a later filter shows them, since data() reads it live.
void ProductCatalogModel::setCartQuantities(QHash<QString, qint64> quantities) {
    m_inCart = std::move(quantities);
    if (!m_shown.empty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_shown.size()) - 1),
                           {stockTextRole, inCartRole});
}

// The text is compared after trimming and lower-casing, so typing "  Riz" while the filter is
// "riz" causes no reset.
void ProductCatalogModel::setFilter(const QString& text) {
    const QString f = text.trimmed().toLower();
    if (f == m_filter) return;
    beginResetModel();
    m_filter = f;
    _refilter();
    endResetModel();
}

// An empty filter keeps every product; otherwise any substring match counts, e.g. "riz" keeps "Riz
// blanc" and "Sac de riz". Shown order follows m_all, and callers wrap this in
// begin/endResetModel.
void ProductCatalogModel::_refilter() {
    m_shown.clear();
    m_shown.reserve(m_all.size());
    for (int i = 0; i < static_cast<int>(m_all.size()); ++i)
        if (m_filter.isEmpty() || m_all[static_cast<size_t>(i)].lowerName.contains(m_filter))
            m_shown.push_back(i);
}

int ProductCatalogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

// An out-of-range row yields an empty id, which ProductSearchDialog::choose treats as no choice.
QString ProductCatalogModel::productIdAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_shown.size())) return QString();
    return m_all[static_cast<size_t>(m_shown[static_cast<size_t>(row)])].id;
}

QVariant ProductCatalogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_shown.size())) return {};
    const Entry& e = m_all[static_cast<size_t>(m_shown[static_cast<size_t>(index.row())])];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return e.name;
        case productIdRole:
            return e.id;
        case priceTextRole:
            return e.priceText;
        // For stock 12 with 3 in the cart the text is "Stock 12 · panier 3"; an id missing from
        // the hash reads as 0 and adds nothing. ProductRowDelegate relies on the number being the
        // second space-separated word.
        case stockTextRole: {
            QString text = QStringLiteral("Stock %1").arg(e.stock);
            if (const qint64 q = m_inCart.value(e.id); q > 0)
                text += QStringLiteral(" · panier %1").arg(q);
            return text;
        }
        case inCartRole:
            return m_inCart.value(e.id) > 0;
        default:
            return {};
    }
}

// ---- tiles ----

QSize ProductTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return m_size;
}

// The card is inset 5 px in its cell, tinted when the product is in the cart, with a 2 px primary
// border when focused or selected and a 1 px border otherwise.
void ProductTileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(option.rect).adjusted(5, 5, -5, -5);
    const bool inCart = index.data(ProductCatalogModel::inCartRole).toBool();
    const bool current =
        option.state & QStyle::State_HasFocus || option.state & QStyle::State_Selected;
    QPainterPath path;
    path.addRoundedRect(r, 14, 14);
    p->fillPath(path, inCart ? QColor(0xE8F0FE) : QColor(Qt::white));
    QPen border(current ? theme::rgb(theme::kPrimary)
                        : (inCart ? QColor(0xB6CCF5) : theme::rgb(theme::kFieldBorder)));
    border.setWidthF(current ? 2 : 1);
    p->setPen(border);
    p->drawPath(path);

    const QRectF inner = r.adjusted(12, 10, -12, -10);
    const QFont nameFont = Fonts::text(14, 600);
    const QFontMetrics nm(nameFont);
    p->setFont(nameFont);
    p->setPen(theme::rgb(theme::kText));
    // Two lines at most, the second cut with an ellipsis.
    const QString name = index.data(Qt::DisplayRole).toString();
    const QRectF nameRect(inner.left(), inner.top(), inner.width(), nm.lineSpacing() * 2);
    QString first = name;
    QString second;
    // When the name is too wide, the prefix shrinks one character at a time until it fits, then
    // backs up to its last space so the first line ends on a word. E.g. "Huile de palme 1L"
    // fitting up to "Huile de pal" gives "Huile de" and "palme 1L", the second line elided if
    // still too wide.
    if (nm.horizontalAdvance(name) > inner.width()) {
        int cut = name.size();
        while (cut > 0 && nm.horizontalAdvance(name.left(cut)) > inner.width()) --cut;
        const int space = name.left(cut).lastIndexOf(QLatin1Char(' '));
        if (space > 0) cut = space;
        first = name.left(cut);
        second = nm.elidedText(name.mid(cut).trimmed(), Qt::ElideRight, int(inner.width()));
    }
    p->drawText(QRectF(nameRect.left(), nameRect.top(), nameRect.width(), nm.lineSpacing()),
                Qt::AlignLeft | Qt::AlignTop, first);
    if (!second.isEmpty())
        p->drawText(QRectF(nameRect.left(), nameRect.top() + nm.lineSpacing(), nameRect.width(),
                           nm.lineSpacing()),
                    Qt::AlignLeft | Qt::AlignTop, second);

    const QFont priceFont = Fonts::text(15, 800);
    p->setFont(priceFont);
    p->setPen(theme::rgb(theme::kPrimary));
    const QFontMetrics pm(priceFont);
    const QFont stockFont = Fonts::text(12, 500);
    const QFontMetrics sm(stockFont);
    // Stock and price are anchored from the bottom of the card, the price 2 px above the stock
    // line, so they stay in place whether the name takes one line or two.
    const qreal stockTop = inner.bottom() - sm.height();
    p->drawText(QRectF(inner.left(), stockTop - pm.height() - 2, inner.width(), pm.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                index.data(ProductCatalogModel::priceTextRole).toString());
    p->setFont(stockFont);
    p->setPen(theme::rgb(theme::kTextMuted));
    p->drawText(QRectF(inner.left(), stockTop, inner.width(), sm.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                sm.elidedText(index.data(ProductCatalogModel::stockTextRole).toString(),
                              Qt::ElideRight, int(inner.width())));
    p->restore();
}

// ---- dialog rows ----

QSize ProductRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Full width and a fixed 56 px height, which matches the uniform item sizes the search list
    // turns on.
    return {option.rect.width(), 56};
}

void ProductRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    p->save();
    const QRect r = option.rect;
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
        p->fillRect(r, QColor(0xF0F5FF));
    p->setPen(theme::rgb(theme::kFieldBorder));
    p->drawLine(r.bottomLeft() + QPoint(12, 0), r.bottomRight() - QPoint(12, 0));
    const QRect inner = r.adjusted(12, 8, -12, -8);
    const QFont priceFont = Fonts::text(14, 700);
    const QString price = index.data(ProductCatalogModel::priceTextRole).toString();
    // The price is measured in its own font plus 8 px, and that width is taken off the name
    // rectangle so an elided name stops short of the right-aligned price.
    const int priceWidth = QFontMetrics(priceFont).horizontalAdvance(price) + 8;
    const QFont nameFont = Fonts::text(14, 600);
    p->setFont(nameFont);
    p->setPen(theme::rgb(theme::kText));
    const QRect nameRect(inner.left(), inner.top(), inner.width() - priceWidth, inner.height() / 2);
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideRight,
                                                  nameRect.width()));
    p->setFont(Fonts::text(12, 400));
    p->setPen(theme::rgb(theme::kTextMuted));
    // section(' ', 1, 1) takes the second word, so "Stock 12 · panier 3" shows as "Stock: 12" and
    // the cart part is dropped in this row.
    const QString stock =
        QStringLiteral("Stock: ") +
        index.data(ProductCatalogModel::stockTextRole).toString().section(QLatin1Char(' '), 1, 1);
    p->drawText(
        QRect(inner.left(), inner.top() + inner.height() / 2, nameRect.width(), inner.height() / 2),
        Qt::AlignLeft | Qt::AlignVCenter, stock);
    p->setFont(priceFont);
    p->setPen(theme::rgb(theme::kPrimary));
    p->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, price);
    p->restore();
}

}  // namespace zivora
