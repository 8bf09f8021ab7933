/*
 * Supplies a model of cards, a delegate that paints each card, and a list view that lays the cards
 * out in one column or in a grid. CardListModel holds the CardItem vector and shows the title and
 * the lines as table columns. CardDelegate reads items straight from that model, so it is only
 * used with a CardListModel. CardListView sizes every grid cell in _applyGrid() from the viewport
 * width, the column count, the ratio and the tallest card's neededHeight(), then gives that size
 * to the delegate so that sizeHint() and the grid agree. A click on a card's button comes back
 * from the delegate as buttonClicked with the row.
 */
#include "modules/clients/card_list.h"

#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

#include <cmath>

namespace zivora {

namespace {
// Pen colour of the word drawn at the bottom right when a card has no button.
constexpr unsigned kSettledGreen = 0x15803D;
// Inner padding of a card, used by paint(), buttonRect() and neededHeight(), so all three must
// change together.
constexpr int kPad = 14;
}  // namespace

CardListModel::CardListModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers)) {}

// Replaces every item inside one model reset, which also makes a CardListView redo its grid sizing
// through its modelReset connection.
void CardListModel::setItems(std::vector<CardItem> items) {
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

int CardListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : count();
}

int CardListModel::columnCount(const QModelIndex& parent) const {
    // At least one column even with no headers, so column 0, the title, always exists.
    return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(m_headers.size()));
}

QVariant CardListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const CardItem& it = m_items[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        if (index.column() == 0) return it.title;
        // Column n shows lines[n-1]; value() gives an empty string when a card has fewer lines,
        // e.g. column 3 of a two-line card.
        return it.lines.value(index.column() - 1);
    }
    if (role == Qt::ToolTipRole && index.column() == 0) return it.title;
    return {};
}

QVariant CardListModel::headerData(int section, Qt::Orientation o, int role) const {
    // Sections past the header list give an empty string through value().
    if (o == Qt::Horizontal && role == Qt::DisplayRole) return m_headers.value(section);
    return {};
}

QRect CardDelegate::buttonRect(const QRect& cardRect, const QString& label) {
    // The label's width in the button font plus 56 for the icon and the margins paint() draws
    // around it.
    const int w = QFontMetrics(Fonts::text(14, 700)).horizontalAdvance(label) + 56;
    // Anchored to the card's bottom right inside the padding, 36 high.
    return QRect(cardRect.right() - kPad - w, cardRect.bottom() - kPad - 36, w, 36);
}

void CardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    // The cast assumes the view's model is a CardListModel.
    const auto* model = static_cast<const CardListModel*>(index.model());
    const CardItem& it = model->item(index.row());
    // The 3-pixel inset leaves a gap between neighbouring cards; editorEvent() and neededHeight()
    // use the same inset.
    const QRect card = option.rect.adjusted(3, 3, -3, -3);
    // save() and restore() keep this card's font, pen and brush from carrying over to the next
    // item.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(card), 14, 14);
    p->fillPath(path, Qt::white);
    p->setPen(QPen(theme::rgb(theme::kFieldBorder), 1));
    p->drawPath(path);

    const int iconSize = 22;
    const QPixmap icon = Icons::pixmap(it.icon, iconSize, theme::rgb(theme::kPrimary));
    const QRect iconBox(card.left() + kPad, card.top() + kPad, 36, 36);
    p->setPen(Qt::NoPen);
    p->setBrush(theme::rgb(theme::kInfoBackground));
    p->drawRoundedRect(iconBox, 10, 10);
    // Centres the 22-pixel icon in the 36-pixel box, nudged one pixel right and down.
    p->drawPixmap(iconBox.center().x() - iconSize / 2 + 1, iconBox.center().y() - iconSize / 2 + 1,
                  icon);

    const int textLeft = iconBox.right() + 12;
    // Text runs from 12 pixels right of the icon box to the right padding.
    const int textWidth = card.right() - kPad - textLeft;
    // The title on at most two lines, cut with an ellipsis.
    const QFont titleFont = Fonts::text(15, 700);
    const QFontMetrics tfm(titleFont);
    p->setFont(titleFont);
    p->setPen(theme::rgb(theme::kText));
    QTextLayout layout(it.title, titleFont);
    layout.beginLayout();
    int y = card.top() + kPad;
    QString drawn;
    // Lays out at most two lines at the text width; a third line is never created.
    for (int line = 0; line < 2; ++line) {
        QTextLine l = layout.createLine();
        if (!l.isValid()) break;
        l.setLineWidth(textWidth);
        QString part = it.title.mid(l.textStart(), l.textLength());
        // On the second line, when title text remains past it, the whole rest of the title is
        // elided into that line instead of being cut at the break.
        if (line == 1 && l.textStart() + l.textLength() < it.title.size())
            part = tfm.elidedText(it.title.mid(l.textStart()), Qt::ElideRight, textWidth);
        p->drawText(QRect(textLeft, y, textWidth, tfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    part.trimmed());
        y += tfm.height();
    }
    layout.endLayout();
    // Four pixels between the title and the lines, the same 4 neededHeight() counts.
    y += 4;
    p->setFont(Fonts::text(13, 500));
    const QFontMetrics lfm(p->font());
    p->setPen(theme::rgb(0x374151));
    // Each line is elided to the text width and followed by a 2-pixel gap.
    for (const QString& line : it.lines) {
        p->drawText(QRect(textLeft, y, textWidth, lfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    lfm.elidedText(line, Qt::ElideRight, textWidth));
        y += lfm.height() + 2;
    }

    // The button takes precedence: a card with both a button and a settled word shows only the
    // button.
    if (!it.button.isEmpty()) {
        const QRect b = buttonRect(card, it.button);
        p->setPen(Qt::NoPen);
        p->setBrush(theme::rgb(theme::kPrimary));
        p->drawRoundedRect(b, 10, 10);
        const QPixmap bi = Icons::pixmap(it.buttonIcon, 18, Qt::white);
        // The 18-pixel icon sits 14 pixels in, centred vertically by subtracting half its height.
        p->drawPixmap(b.left() + 14, b.center().y() - 9, bi);
        p->setFont(Fonts::text(14, 700));
        p->setPen(Qt::white);
        // Text starts 38 pixels in, to the right of the icon.
        p->drawText(b.adjusted(38, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, it.button);
    } else if (!it.settled.isEmpty()) {
        p->setFont(Fonts::text(14, 800));
        p->setPen(theme::rgb(kSettledGreen));
        // The word is right-aligned at the padding from the card's right edge, in a 24-high strip
        // above the bottom padding.
        p->drawText(QRect(card.left(), card.bottom() - kPad - 24, card.width() - kPad, 24),
                    Qt::AlignRight | Qt::AlignVCenter, it.settled);
    }
    p->restore();
}

// A fixed-step estimate: 20 per title line for two lines, 20 per line, and 40 when there is a
// button or a word. E.g. two lines with a button: 28 + 40 + 40 + 40 + 6 = 154.
int CardDelegate::contentHeight(const CardItem& it) {
    const bool action = !it.button.isEmpty() || !it.settled.isEmpty();
    const int lines = static_cast<int>(it.lines.size());
    return 2 * kPad + 2 * 20 + lines * 20 + (action ? 40 : 0) + 6;
}

int CardDelegate::neededHeight(const CardItem& it, int cardWidth) {
    // The same geometry as paint(): the card inset by 3, the icon column, the title
    // on two lines at most, the lines, then the button's row at the bottom.
    const int textWidth = cardWidth - 6 - kPad - (kPad + 36 + 12);
    // With the textWidth above, a 300-wide cell gives 300 - 6 - 14 - 62 = 218 pixels of text.
    const QFontMetrics tfm(Fonts::text(15, 700));
    int titleLines = 1;
    // One line is assumed when the title fits on one run or the width is not positive; only longer
    // titles are laid out.
    if (textWidth > 0 && tfm.horizontalAdvance(it.title) > textWidth) {
        QTextLayout layout(it.title, Fonts::text(15, 700));
        layout.beginLayout();
        titleLines = 0;
        // Counts lines as paint() does, stopping at two since the second one is elided.
        while (titleLines < 2) {
            QTextLine l = layout.createLine();
            if (!l.isValid()) break;
            l.setLineWidth(textWidth);
            ++titleLines;
        }
        layout.endLayout();
        // Keeps at least one line, even for an empty title.
        titleLines = std::max(1, titleLines);
    }
    const QFontMetrics lfm(Fonts::text(13, 500));
    const int lines = static_cast<int>(it.lines.size());
    // A button needs 6 plus its 36; the green word needs its 24-high strip; neither needs 0.
    const int action = !it.button.isEmpty() ? 6 + 36 : (!it.settled.isEmpty() ? 24 : 0);
    // + 1: a QRect's bottom is its last row, and paint() measures up from it.
    return 6 + kPad + titleLines * tfm.height() + 4 + lines * (lfm.height() + 2) + action + kPad +
           1;
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Q_UNUSED(option);
    // Once the view has set a card size every item reports that size, as uniform item sizes
    // expect; before that contentHeight() estimates at width 240.
    if (m_size.isValid()) return m_size;
    const auto* model = static_cast<const CardListModel*>(index.model());
    return {240, contentHeight(model->item(index.row()))};
}

bool CardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                               const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only the release is tested; its position and option.rect are both in the view's coordinates.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* cards = static_cast<const CardListModel*>(index.model());
        const CardItem& it = cards->item(index.row());
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        // The same 3-pixel inset as paint(), so the hit area matches the drawn button.
        if (!it.button.isEmpty() &&
            buttonRect(option.rect.adjusted(3, 3, -3, -3), it.button).contains(pos)) {
            Q_EMIT buttonClicked(index.row());
            // A click on the button is consumed; every other event goes to the base class.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// A display-only list: no selection, editing or focus, pixel scrolling, and no horizontal bar
// since the grid is sized to the width.
CardListView::CardListView(QWidget* parent) : QListView(parent) {
    m_delegate = new CardDelegate(this);
    setItemDelegate(m_delegate);
    setProperty("variant", QStringLiteral("cards"));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Uniform sizes hold because the delegate returns one size for every card once a grid is
    // applied.
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

void CardListView::setModel(QAbstractItemModel* model) {
    // Drops the connections to the previous model so its resets no longer resize this view.
    if (this->model()) disconnect(this->model(), nullptr, this, nullptr);
    QListView::setModel(model);
    // New cards may need more room than the ones the grid was sized for.
    if (model) connect(model, &QAbstractItemModel::modelReset, this, [this] { _applyGrid(); });
    _applyGrid();
}

void CardListView::setGrid(int columns, double ratio, int minHeight, int spacing) {
    // At least one column, which also keeps the division in _applyGrid() away from zero.
    m_columns = std::max(1, columns);
    m_ratio = ratio;
    m_minHeight = minHeight;
    m_spacing = spacing;
    _applyGrid();
}

void CardListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    _applyGrid();
}

void CardListView::_applyGrid() {
    // Leave room for a scroll bar that may appear, or the last column wraps.
    const int available = viewport()->width() - 20;
    // Each cell is at least 160 wide. E.g. an 800-wide viewport with 2 columns gives (800 - 20) /
    // 2 = 390.
    const int w = std::max(160, available / m_columns);
    // The ratio gives the height, but never less than the tallest card's content needs.
    int h = std::max(m_minHeight, static_cast<int>(std::lround(w / m_ratio)));
    // Only a CardListModel can be measured; any other model keeps the ratio height.
    if (const auto* cards = qobject_cast<const CardListModel*>(model())) {
        for (int row = 0; row < cards->count(); ++row)
            h = std::max(h, CardDelegate::neededHeight(cards->item(row), w));
    }
    const QSize size(w, h);
    // Skips the relayout when neither the size nor the mode changed, so repeated resize events
    // stay cheap.
    if (size == m_cardSize && viewMode() == (m_columns > 1 ? IconMode : ListMode)) return;
    m_cardSize = size;
    // Several columns use icon mode flowing left to right with wrapping; one column is a plain
    // top-to-bottom list.
    setViewMode(m_columns > 1 ? IconMode : ListMode);
    setFlow(m_columns > 1 ? LeftToRight : TopToBottom);
    setWrapping(m_columns > 1);
    setMovement(Static);
    setSpacing(0);
    setGridSize(size);
    // The delegate returns this size from sizeHint(), so every item fills its grid cell.
    m_delegate->setCardSize(size);
    // Each card keeps the spacing as its margin inside the grid cell.
    setViewportMargins(0, 0, 0, 0);
    // Lays the items out again with the new grid.
    doItemsLayout();
}

}  // namespace zivora
