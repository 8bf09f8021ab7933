/*
 * Paints the stock product list in two shapes. ProductTableDelegate draws one table cell at a
 * time: a striped row background, a stock badge, a "more" button or elided text.
 * FoldingProductRowDelegate draws a whole product as one card that can unfold to five detail
 * lines. Both read values through ProductTableModel columns and roles, and both turn a mouse
 * release on their actions area into actionsRequested with a global position. The folding delegate
 * keeps the set of unfolded product ids itself, so a view must lay itself out again after
 * expansionChanged for a new row height to take effect.
 */
#include "modules/stock/product_delegates.h"

#include "modules/stock/product_table_model.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/theme.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>

namespace zivora {

namespace {
// Fill and text colours for the low and normal stock badges, handed to theme::rgb.
constexpr unsigned kLowFill = 0xFEE2E2;
constexpr unsigned kLowText = 0xB91C1C;
constexpr unsigned kOkFill = 0xDCFCE7;
constexpr unsigned kOkText = 0x15803D;
// Width of the actions area; paint and editorEvent both use it, so the drawn button and the
// clickable area line up.
constexpr int kActionsWidth = 44;

// Centres the icon using its device-independent size, so a high-DPI pixmap is placed by its
// logical size rather than its raw pixel size.
void paintMoreButton(QPainter* p, const QRect& area) {
    const QPixmap icon = Icons::pixmap(QStringLiteral("more_vert"), 22, theme::rgb(theme::kText));
    const QSize s = icon.deviceIndependentSize().toSize();
    p->drawPixmap(area.center().x() - s.width() / 2, area.center().y() - s.height() / 2, icon);
}

// The mark of a product the service refused (its reason is in the tooltip and
// above the list).
void paintRefusalMark(QPainter* p, const QPoint& at) {
    p->drawPixmap(at,
                  Icons::pixmap(QStringLiteral("sync_problem"), 18, theme::rgb(theme::kDanger)));
}

// Hover replaces the stripe colour; the line along the bottom edge separates one row from the
// next.
void paintRowBackground(QPainter* p, const QStyleOptionViewItem& option, bool alternate) {
    QColor fill = alternate ? QColor(0xFA, 0xFB, 0xFD) : QColor(Qt::white);
    if (option.state & QStyle::State_MouseOver) fill = QColor(0xF0, 0xF5, 0xFF);
    p->fillRect(option.rect, fill);
    p->setPen(theme::rgb(theme::kFieldBorder));
    p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
}
}  // namespace

// The pill is the text width plus 20 and the font height plus 8, with a corner radius of half its
// height so both ends are round. Example: text 30 wide and font 17 high give a 50 x 25 pill with
// radius 12.5. Centred in an area whose centre x is 100, it starts at x = 75; otherwise it starts
// at area.left(). save and restore keep the caller's pen, brush and font.
void paintStockBadge(QPainter* p, const QRect& area, const QString& text, bool low,
                     Qt::Alignment align) {
    const QFont f = Fonts::text(13, 700);
    const QFontMetrics fm(f);
    const int w = fm.horizontalAdvance(text) + 20;
    const int h = fm.height() + 8;
    int x = area.left();
    if (align & Qt::AlignHCenter) x = area.center().x() - w / 2;
    const QRect pill(x, area.center().y() - h / 2, w, h);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(theme::rgb(low ? kLowFill : kOkFill));
    p->drawRoundedRect(pill, h / 2.0, h / 2.0);
    p->setPen(theme::rgb(low ? kLowText : kOkText));
    p->setFont(f);
    p->drawText(pill, Qt::AlignCenter, text);
    p->restore();
}

void ProductTableDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // Odd rows get the alternate stripe, so row 0 is white and row 1 is shaded.
    paintRowBackground(p, option, index.row() % 2 == 1);
    // 12 px of padding on the left and 8 px on the right; the actions button is laid from
    // inner.left() rather than centred in its cell.
    const QRect inner = option.rect.adjusted(12, 0, -8, 0);
    switch (index.column()) {
        case ProductTableModel::cStock:
            paintStockBadge(p, inner, index.data().toString(),
                            index.data(ProductTableModel::LowStockRole).toBool(), Qt::AlignLeft);
            return;
        case ProductTableModel::cActions:
            paintMoreButton(
                p, QRect(inner.left(), option.rect.top(), kActionsWidth, option.rect.height()));
            return;
        default:
            break;
    }
    // Every other column is drawn as plain text; only the name column is bolder and may carry the
    // refusal mark.
    p->save();
    const bool name = index.column() == ProductTableModel::cName;
    QRect textArea = inner;
    // A product the service refused carries a mark; its tooltip says why.
    if (name && index.data(ProductTableModel::SyncRefusalRole).isValid()) {
        // The mark is 18 px high, so y - 9 centres it; the text then starts 24 px in, leaving 6 px
        // after the icon.
        paintRefusalMark(p, QPoint(inner.left(), inner.center().y() - 9));
        textArea.setLeft(inner.left() + 24);
    }
    p->setFont(Fonts::text(14, name ? 600 : 400));
    p->setPen(theme::rgb(name ? theme::kText : 0x374151));
    // Text wider than the remaining space ends in an ellipsis instead of spilling into the next
    // cell.
    const QString text = QFontMetrics(p->font()).elidedText(index.data().toString(), Qt::ElideRight,
                                                            textArea.width());
    p->drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, text);
    p->restore();
}

QSize ProductTableDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    Q_UNUSED(option);
    // Measures with the same font weights paint uses (600 for the name, 400 elsewhere) plus 32 px
    // of padding. The height is fixed at 52, matching the fixed row height the list screen sets on
    // the table.
    const QFontMetrics fm(Fonts::text(14, index.column() == ProductTableModel::cName ? 600 : 400));
    return {fm.horizontalAdvance(index.data().toString()) + 32, 52};
}

bool ProductTableDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                       const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    // Only a release on the actions column is taken. The global position comes from the view's
    // viewport, or is a null QPoint when option.widget is not an item view. Every other event goes
    // to the base class.
    if (event->type() == QEvent::MouseButtonRelease &&
        index.column() == ProductTableModel::cActions) {
        auto* me = static_cast<QMouseEvent*>(event);
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const QPoint global =
            view ? view->viewport()->mapToGlobal(me->position().toPoint()) : QPoint();
        Q_EMIT actionsRequested(index, global);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// QSet::remove returns true when the id was present, so one call folds an open row; otherwise the
// id is inserted and the row opens.
void FoldingProductRowDelegate::toggle(const QString& id) {
    if (!m_expanded.remove(id)) m_expanded.insert(id);
}

void FoldingProductRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    paintRowBackground(p, option, false);
    const auto* model = index.model();
    const auto cell = [&](int column) {
        return model->index(index.row(), column).data().toString();
    };
    // Expansion is keyed by product id, not by row number, so an unfolded product stays open when
    // filtering or reloading moves it to another row.
    const QString id = index.data(ProductTableModel::IdRole).toString();
    const bool expanded = m_expanded.contains(id);
    const QRect r = option.rect.adjusted(16, 0, -8, 0);
    // The name's right limit leaves room for the 22 px chevron and, when shown, the actions
    // button.
    const int right = r.right() - (m_showActions ? kActionsWidth : 0) - 28;

    p->save();
    p->setFont(Fonts::text(15, 700));
    p->setPen(theme::rgb(theme::kText));
    // The name line sits 10 px below the top and is 22 px tall. The badge row follows at 36 px;
    // both fit inside the 72 px collapsed height.
    QRect nameRect(r.left(), r.top() + 10, right - r.left(), 22);
    if (index.data(ProductTableModel::SyncRefusalRole).isValid()) {
        paintRefusalMark(p, QPoint(nameRect.left(), nameRect.top() + 2));
        nameRect.setLeft(nameRect.left() + 24);
    }
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(cell(ProductTableModel::cName), Qt::ElideRight,
                                            nameRect.width()));
    const QRect badgeRect(r.left(), r.top() + 36, 200, 26);
    const QString badge = QStringLiteral("Stock: ") + cell(ProductTableModel::cStock);
    paintStockBadge(p, badgeRect, badge, index.data(ProductTableModel::LowStockRole).toBool(),
                    Qt::AlignLeft);
    // Repeats paintStockBadge's width formula (text advance plus 20, same font) so the price
    // starts 12 px after the pill. Changing one without the other makes them overlap or drift
    // apart.
    const int badgeWidth = QFontMetrics(Fonts::text(13, 700)).horizontalAdvance(badge) + 20;
    p->setFont(Fonts::text(14, 600));
    p->setPen(theme::rgb(theme::kPrimary));
    p->drawText(QRect(r.left() + badgeWidth + 12, r.top() + 36, right - r.left(), 26),
                Qt::AlignLeft | Qt::AlignVCenter, cell(ProductTableModel::cPrice));

    // Chevron, then the actions button at the far right.
    const QPixmap chevron =
        Icons::pixmap(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 22,
                      theme::rgb(theme::kTextMuted));
    const int chevronX = r.right() - (m_showActions ? kActionsWidth : 0) - 26;
    // (72 - 22) / 2 = 25 px down, which centres the chevron in the collapsed part even when the
    // row is unfolded.
    p->drawPixmap(chevronX, r.top() + (kCollapsedHeight - 22) / 2, chevron);
    if (m_showActions)
        paintMoreButton(p,
                        QRect(r.right() - kActionsWidth, r.top(), kActionsWidth, kCollapsedHeight));

    if (expanded) {
        // Five detail lines; sizeHint's 5 * kDetailLine must match this count, or the last lines
        // are clipped or a gap is left.
        static const std::pair<const char*, int> details[] = {
            {"Unite", ProductTableModel::cUnit},
            {"Prix unitaire", ProductTableModel::cPrice},
            {"Prix / 3", ProductTableModel::cPrice3},
            {"Prix / 12", ProductTableModel::cPrice12},
            {"Code-barres", ProductTableModel::cBarcode}};
        // Details start just below the collapsed part and each takes kDetailLine, with the label
        // on the left and the value on the right of the same rect.
        int y = r.top() + kCollapsedHeight;
        for (const auto& [label, column] : details) {
            const QRect line(r.left() + 8, y, r.width() - 16, kDetailLine);
            p->setFont(Fonts::text(13, 500));
            p->setPen(theme::rgb(theme::kTextMuted));
            p->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(label));
            p->setFont(Fonts::text(14, 600));
            p->setPen(theme::rgb(theme::kText));
            p->drawText(line, Qt::AlignRight | Qt::AlignVCenter, cell(column));
            y += kDetailLine;
        }
    }
    p->restore();
}

QSize FoldingProductRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    Q_UNUSED(option);
    const bool expanded = m_expanded.contains(index.data(ProductTableModel::IdRole).toString());
    // Collapsed rows are 72 px tall; unfolded ones add 5 * 26 + 10 = 140, giving 212 px. The width
    // of 200 is only a hint for the list view.
    return {200, kCollapsedHeight + (expanded ? 5 * kDetailLine + 10 : 0)};
}

bool FoldingProductRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                            const QStyleOptionViewItem& option,
                                            const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* me = static_cast<QMouseEvent*>(event);
    const QPoint pos = me->position().toPoint();
    // Must use the same 16/8 inset and actions rect as paint, or clicks and the drawn button
    // disagree.
    const QRect r = option.rect.adjusted(16, 0, -8, 0);
    if (m_showActions &&
        QRect(r.right() - kActionsWidth, r.top(), kActionsWidth, kCollapsedHeight).contains(pos)) {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        Q_EMIT actionsRequested(index, view ? view->viewport()->mapToGlobal(pos) : QPoint());
        return true;
    }
    // Any other release, including one on the detail lines, folds or unfolds the row; the event is
    // consumed either way.
    toggle(index.data(ProductTableModel::IdRole).toString());
    Q_EMIT expansionChanged(index);
    return true;
}

}  // namespace zivora
