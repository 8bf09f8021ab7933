/*
 * Lays out items in rows from left to right, wrapping to a new row when the next item would not
 * fit the width. Each row is centred horizontally, and each item is centred vertically in its row.
 * Hidden or empty items are skipped. The items belong to the layout and are deleted with it. The
 * size hint is the width of a single unbroken row.
 */
#include "shared_ui/flow_layout.h"

#include <QWidget>

namespace zivora {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing) {}

// Deletes every item still held; the widgets they wrap are not deleted here.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    // An out-of-range index gives nullptr, which also ends the destructor's loop.
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    // The minimum is the largest minimum of any single item, so the layout can shrink to one item
    // per row.
    for (const QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        // Spacing is added only between items, not before the first: hints of 50 and 60 with a
        // spacing of 8 give 118.
        width += item->sizeHint().width() + (width > 0 ? m_hSpacing : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

// Places the visible items in rows and returns the height they take, margins included. With
// testOnly set nothing is moved, so the same pass can measure a width.
int FlowLayout::doLayout(const QRect& rect, bool testOnly) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int y = area.y();
    QList<QLayoutItem*> row;
    int rowWidth = 0;
    int rowHeight = 0;
    auto placeRow = [&] {
        if (row.isEmpty()) return;
        // Centres the row; a row wider than the area starts at the left edge instead of a negative
        // offset.
        int x = area.x() + std::max(0, (area.width() - rowWidth) / 2);
        for (QLayoutItem* item : row) {
            const QSize s = item->sizeHint();
            if (!testOnly) item->setGeometry(QRect(QPoint(x, y + (rowHeight - s.height()) / 2), s));
            x += s.width() + m_hSpacing;
        }
        y += rowHeight + m_vSpacing;
        row.clear();
        rowWidth = 0;
        rowHeight = 0;
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        const int needed = rowWidth + (row.isEmpty() ? 0 : m_hSpacing) + s.width();
        // An item that would overflow closes the current row first. The check is skipped on an
        // empty row, so an item wider than the area still gets a row of its own.
        if (!row.isEmpty() && needed > area.width()) placeRow();
        rowWidth += (row.isEmpty() ? 0 : m_hSpacing) + s.width();
        rowHeight = std::max(rowHeight, s.height());
        row.append(item);
    }
    // Places the last row, which no later item closed.
    placeRow();
    // placeRow adds spacing after every row, so the last row's spacing is taken back. Two rows of
    // 30 with a spacing of 6 give 66.
    const int used = y - area.y() - (y > area.y() ? m_vSpacing : 0);
    return used + m.top() + m.bottom();
}

}  // namespace zivora
