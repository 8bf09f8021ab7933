/*
 * Shows the priced cart lines as rows of widgets and turns clicks and keys into signals carrying a
 * line index; it never changes the lines itself. setLines keeps a copy and _buildRows throws away
 * and rebuilds every row, wiring each row's buttons with its index. The selection is an index kept
 * across rebuilds and clamped to the new count. A press on a row, caught by the event filter,
 * selects it and gives the view focus so keys reach keyPressEvent. Crossing kCompactBelow in width
 * switches the row layout through a queued rebuild.
 */
#include "modules/ventes/cart_lines_view.h"

#include "data/models/sale_payment.h"
#include "data/models/sale_pricing.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/style_sheet.h"
#include "shared_ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace zivora {

namespace {
QToolButton* lineButton(const QString& icon, const QString& tip, const QString& name,
                        QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(Icons::icon(icon, theme::rgb(theme::kText), 20));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(tip);
    b->setFixedSize(34, 34);
    b->setCursor(Qt::PointingHandCursor);
    // Buttons take no focus, so the keyboard stays with the view and the selected line.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
}  // namespace

CartLinesView::CartLinesView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cartLines"));
    // Strong focus lets the view receive +, - and Delete once clicked or tabbed into.
    setFocusPolicy(Qt::StrongFocus);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    m_empty = new QLabel(
        QStringLiteral(
            "Aucun produit ajoute. Utilise le bouton recherche pour ajouter des lignes."),
        this);
    m_empty->setObjectName(QStringLiteral("emptyCartText"));
    m_empty->setProperty("tone", QStringLiteral("muted"));
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(Fonts::text(14, 400));
    m_empty->setContentsMargins(8, 16, 8, 16);
    m_column->addWidget(m_empty);
    // Rows are later inserted at their index, ahead of the empty text and this trailing stretch.
    m_column->addStretch(1);
}

QWidget* CartLinesView::lineWidget(int line) const {
    // Out of range gives nullptr.
    return m_rows.value(line);
}

void CartLinesView::setLines(const std::vector<PricedSaleLine>& lines) {
    m_lines = lines;
    _buildRows();
}

void CartLinesView::_buildRows() {
    // Every change rebuilds all rows; deleting a row also deletes its labels, buttons and their
    // connections.
    for (QWidget* row : m_rows) delete row;
    m_rows.clear();
    m_count = static_cast<int>(m_lines.size());
    for (int i = 0; i < m_count; ++i) {
        const PricedSaleLine& line = m_lines[static_cast<size_t>(i)];
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("cartLine"));
        row->setAttribute(Qt::WA_StyledBackground, true);
        // Presses delivered to the row pass through eventFilter, which selects the row.
        row->installEventFilter(this);
        auto* name = new QLabel(line.product.nom, row);
        name->setObjectName(QStringLiteral("cartLineName"));
        name->setProperty("tone", QStringLiteral("title"));
        name->setFont(Fonts::text(14, 600));
        name->setWordWrap(true);
        name->setMinimumWidth(60);
        auto* amount = new QLabel(
            QStringLiteral("%1 = %2 HTG").arg(line.quantity).arg(wholeGourdes(line.lineTotal)),
            row);
        amount->setObjectName(QStringLiteral("cartLineAmount"));
        amount->setProperty("tone", QStringLiteral("muted"));
        amount->setFont(Fonts::text(13, 500));
        auto* minus = lineButton(QStringLiteral("remove"), QStringLiteral("Moins (-)"),
                                 QStringLiteral("cartMinus"), row);
        auto* qty = new QLabel(QString::number(line.quantity), row);
        qty->setObjectName(QStringLiteral("cartQuantity"));
        qty->setProperty("tone", QStringLiteral("title"));
        qty->setFont(Fonts::text(14, 700));
        qty->setMinimumWidth(24);
        qty->setAlignment(Qt::AlignCenter);
        auto* plus = lineButton(QStringLiteral("add"), QStringLiteral("Plus (+)"),
                                QStringLiteral("cartPlus"), row);
        auto* del =
            lineButton(QStringLiteral("delete_outline"), QStringLiteral("Supprimer (Suppr)"),
                       QStringLiteral("cartDelete"), row);
        auto* controls = new QHBoxLayout;
        controls->setSpacing(2);
        if (m_compact) {
            // A narrow cart: the name gets the whole width, the amount and the
            // buttons share the row below it.
            auto* v = new QVBoxLayout(row);
            v->setContentsMargins(10, 6, 4, 6);
            v->setSpacing(2);
            v->addWidget(name);
            amount->setWordWrap(true);
            controls->addWidget(amount, 1);
            v->addLayout(controls);
        } else {
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(10, 6, 4, 6);
            h->setSpacing(2);
            auto* text = new QVBoxLayout;
            text->setSpacing(2);
            text->addWidget(name);
            text->addWidget(amount);
            h->addLayout(text, 1);
            h->addLayout(controls);
        }
        // Added after the branch, so in compact mode the buttons follow the amount on the same
        // row.
        controls->addWidget(minus);
        controls->addWidget(qty);
        controls->addWidget(plus);
        controls->addWidget(del);
        // The index is captured by value; it stays right only because any change to the lines
        // rebuilds every row.
        connect(minus, &QToolButton::clicked, this, [this, i] { Q_EMIT decrementRequested(i); });
        connect(plus, &QToolButton::clicked, this, [this, i] { Q_EMIT incrementRequested(i); });
        connect(del, &QToolButton::clicked, this, [this, i] { Q_EMIT removeRequested(i); });
        m_column->insertWidget(i, row);
        m_rows.append(row);
    }
    m_empty->setVisible(m_count == 0);
    selectLine(std::min(m_selected, m_count - 1));
}

void CartLinesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool compact = width() < kCompactBelow;
    // Rows are rebuilt only when the width crosses the threshold, not on every resize.
    if (compact == m_compact) return;
    m_compact = compact;
    // Rebuilt after the resize, not inside it.
    QMetaObject::invokeMethod(
        this, [this] { _buildRows(); }, Qt::QueuedConnection);
}

void CartLinesView::selectLine(int line) {
    m_selected = line;
    // An index outside the rows, such as -1, marks no row as selected.
    for (int i = 0; i < m_rows.size(); ++i)
        theme::setStyleProperty(m_rows[i], "selected", i == m_selected);
}

bool CartLinesView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        // indexOf gives -1 for anything that is not one of the rows.
        const int i = m_rows.indexOf(static_cast<QWidget*>(watched));
        if (i >= 0) {
            selectLine(i);
            setFocus(Qt::MouseFocusReason);
        }
    }
    // The press is never consumed, so the row still receives it.
    return QWidget::eventFilter(watched, event);
}

void CartLinesView::keyPressEvent(QKeyEvent* event) {
    const int line = m_selected;
    switch (event->key()) {
        case Qt::Key_Plus:
            if (line >= 0) Q_EMIT incrementRequested(line);
            return;
        case Qt::Key_Minus:
            if (line >= 0) Q_EMIT decrementRequested(line);
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            if (line >= 0) Q_EMIT removeRequested(line);
            return;
        case Qt::Key_Up:
            // Up from the first line stays at 0, and with no selection it goes to 0.
            if (m_count > 0) selectLine(std::max(0, line - 1));
            return;
        case Qt::Key_Down:
            // Down from no selection (-1) selects the first line; at the last line it stays put.
            if (m_count > 0) selectLine(std::min(m_count - 1, line + 1));
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

}  // namespace zivora
