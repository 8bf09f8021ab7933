/*
 * Shows the sales report: five dashboard figure tiles, period and sale-type filters, a summary of
 * the filtered sales and a delegate-painted list of them. These sit in a body that switches
 * between loading, error and content pages. _loadAll reads the dashboard figures and then the
 * period's sales; a filter change calls only _loadSales. After each list, profits are fetched only
 * when the role allows it. Generation counters and QPointer guards drop answers that arrive after
 * a newer load or after the screen is gone.
 */
#include "modules/reports/sales_report_screen.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/responsive.h"
#include "core/role_permissions.h"
#include "modules/reports/date_range_dialog.h"
#include "modules/reports/sales_report_model.h"
#include "modules/stock/shop_format.h"
#include "modules/ventes/sales_format.h"
#include "shared_ui/card.h"
#include "shared_ui/flow_layout.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/page_states.h"
#include "shared_ui/style_sheet.h"
#include "shared_ui/theme.h"
#include "shared_ui/window_layout.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace zivora {

using salesformat::money;

namespace {

// The model's showsProfits chooses between these two heights for every row at once, since the list
// uses uniform item sizes.
constexpr int kRowHeight = 64;
constexpr int kRowHeightWithProfit = 82;

// Sets the font and a tone property the style sheet can match; the object name is set only when
// one is given.
QLabel* label(const QString& text, QWidget* parent, int size, int weight, const char* tone,
              const QString& name = {}) {
    auto* l = new QLabel(text, parent);
    l->setFont(Fonts::text(size, weight));
    l->setProperty("tone", QString::fromLatin1(tone));
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

// One sale of the report: icon, type, date, profit, total at the right.
class ReportRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Every row gets the same height, chosen by whether the model shows profits, not by the row's
    // own data; this agrees with setUniformItemSizes on the list.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const SalesReportModel*>(index.model());
        return {option.rect.width(), model->showsProfits() ? kRowHeightWithProfit : kRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // save and restore around every change, so pen, font and hints do not carry into the next
        // row's painting.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        p->setPen(QColor(0xEEF0F3));
        // The divider runs under the text column only, starting right of the 56-pixel badge
        // column.
        p->drawLine(r.left() + 56, r.bottom(), r.right(), r.bottom());

        const bool credit = index.data(SalesReportModel::creditRole).toBool();
        const QColor accent = credit ? QColor(0xB45309) : QColor(0x15803D);
        // A 36-pixel circle, vertically centred: in a 64-pixel row its top is 14 pixels below the
        // row top.
        const QRect badge(r.left() + 8, r.top() + (r.height() - 36) / 2, 36, 36);
        QPainterPath circle;
        circle.addEllipse(badge);
        QColor fill = accent;
        // Alpha 28 of 255 gives a faint tint of the accent behind a 20-pixel icon inset 8 pixels
        // on each side.
        fill.setAlpha(28);
        p->fillPath(circle, fill);
        p->drawPixmap(
            badge.adjusted(8, 8, -8, -8),
            Icons::pixmap(credit ? QStringLiteral("credit_card") : QStringLiteral("payments"), 20,
                          accent));

        const QString total = index.data(SalesReportModel::totalRole).toString();
        const QFont totalFont = Fonts::text(15, 700);
        // The total is measured first, plus 12 spare pixels, and the text column is narrowed by
        // that much: text width = row width − 64 − total width.
        const int totalWidth = QFontMetrics(totalFont).horizontalAdvance(total) + 12;
        const QRect text(r.left() + 56, r.top() + 10, r.width() - 64 - totalWidth, r.height() - 20);
        int y = text.top();
        // Draws one elided line at y and moves y down 21, so the lines land 10, 31 and 52 pixels
        // below the row top.
        auto line = [&](const QString& s, const QFont& f, const QColor& c) {
            p->setFont(f);
            p->setPen(c);
            p->drawText(QRect(text.left(), y, text.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(f).elidedText(s, Qt::ElideRight, text.width()));
            y += 21;
        };
        line(index.data(SalesReportModel::typeLabelRole).toString(), Fonts::text(14, 600),
             QColor(theme::kText));
        line(index.data(SalesReportModel::dateRole).toString(), Fonts::text(12, 400),
             QColor(theme::kTextMuted));
        const QString profit = index.data(SalesReportModel::profitRole).toString();
        // The third line appears only when the model gave profit text; it is red for a negative
        // profit and green otherwise.
        if (!profit.isEmpty())
            line(profit, Fonts::text(12, 600),
                 index.data(SalesReportModel::profitNegativeRole).toBool() ? QColor(0xB91C1C)
                                                                           : QColor(0x15803D));
        p->setFont(totalFont);
        p->setPen(QColor(theme::kText));
        // The total is right-aligned in its measured box, 8 pixels from the right edge, and
        // centred over the full row height.
        p->drawText(QRect(r.right() - totalWidth - 8, r.top(), totalWidth, r.height()),
                    Qt::AlignRight | Qt::AlignVCenter, total);
        p->restore();
    }
};

}  // namespace

// m_picker starts as DateRangeDialog::pick and is held as a RangePicker value, so _pickRange calls
// whatever is stored there.
SalesReportScreen::SalesReportScreen(std::shared_ptr<SalesReportBackend> backend, QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)), m_picker(&DateRangeDialog::pick) {
    setObjectName(QStringLiteral("salesReportScreen"));
    // The first period is today alone, taken from the application clock.
    m_period = SalesReportRules::periodFor(ReportPreset::today, Clock::instance().now().date());
    m_model = new SalesReportModel(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new QStackedWidget(this);
    // Pages are added in BodyPage order (loading, error, content), which is what lets bodyPage()
    // cast the current index.
    m_body->addWidget(makeLoadingPage(m_body, LoadingPlacement::centred));
    m_error = label(QString(), m_body, 14, 500, "error", QStringLiteral("reportError"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setContentsMargins(24, 24, 24, 24);
    m_body->addWidget(m_error);
    m_body->addWidget(_buildContent());
    outer->addWidget(m_body);
    // The tiles are laid out again whenever WindowLayout reports a change for this widget.
    WindowLayout::follow(this, [this] { _layoutTiles(); });

    (void)_readRole();
    (void)_loadAll();
}

SalesReportScreen::~SalesReportScreen() = default;

SalesReportScreen::BodyPage SalesReportScreen::bodyPage() const {
    // Valid only because the pages were added in the enum's order.
    return static_cast<BodyPage>(m_body->currentIndex());
}

QWidget* SalesReportScreen::_buildContent() {
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("reportScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("reportPage"));
    auto* col = new QVBoxLayout(page);
    col->setSpacing(14);
    auto* head = new QHBoxLayout;
    head->addWidget(label(QStringLiteral("Indicateurs (temps réel)"), page, 17, 700, "title"), 1);
    // Stands for pulling the page down, with F5.
    auto* refresh = new QToolButton(page);
    refresh->setObjectName(QStringLiteral("reportRefresh"));
    refresh->setIcon(Icons::icon(QStringLiteral("refresh"), QColor(theme::kPrimary)));
    refresh->setIconSize(QSize(22, 22));
    refresh->setToolTip(QStringLiteral("Actualiser"));
    // Refresh reloads both the figures and the sales, with the loading page shown meanwhile.
    connect(refresh, &QToolButton::clicked, this, [this] { (void)_loadAll(); });
    head->addWidget(refresh);
    col->addLayout(head);
    col->addWidget(_buildFigures());
    col->addSpacing(6);
    col->addWidget(label(QStringLiteral("Filtrer les ventes"), page, 17, 700, "title"));
    col->addWidget(_buildFilters());
    col->addWidget(_buildSummary());
    col->addWidget(_buildDetails());
    col->addStretch(1);
    m_scroll->setWidget(page);
    return m_scroll;
}

QWidget* SalesReportScreen::_buildFigures() {
    auto* box = new QWidget;
    m_tileGrid = new QGridLayout(box);
    m_tileGrid->setContentsMargins(0, 0, 0, 0);
    m_tileGrid->setSpacing(12);
    // Each key becomes a tile object name (tile_todaySales and so on) and the map key that
    // _showFigures reads.
    const std::pair<const char*, const char*> tiles[] = {
        {"todaySales", "Ventes du jour"},        {"monthSales", "Ventes du mois"},
        {"stockValue", "Valeur du stock"},       {"clientCredit", "Crédits clients (solde)"},
        {"supplierDebt", "Dettes fournisseurs"},
    };
    for (const auto& [key, title] : tiles) {
        auto* card = new Card(box, 14);
        card->setBorder(QColor(theme::kFieldBorder));
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(14, 12, 14, 12);
        c->setSpacing(4);
        auto* caption = label(QString::fromUtf8(title), card, 12, 500, "muted");
        caption->setWordWrap(true);
        c->addWidget(caption);
        // Tiles show money(0) until the first stats arrive.
        auto* value = label(money(0), card, 18, 700, "title",
                            QStringLiteral("tile_") + QString::fromLatin1(key));
        c->addWidget(value);
        m_tiles.insert(QString::fromLatin1(key), value);
        m_tileCards << card;
    }
    // Placed once here; after that, _layoutTiles moves the cards only when the column count
    // changes.
    _layoutTiles();
    return box;
}

void SalesReportScreen::_layoutTiles() {
    const double w = WindowLayout::widthOf(this);
    // Five columns on desktop (one row), three on tablet (rows of 3 and 2), two otherwise (rows of
    // 2, 2 and 1).
    const int columns = Responsive::isDesktop(w) ? 5 : Responsive::isTablet(w) ? 3 : 2;
    // Same column count as last time: nothing moves.
    if (columns == m_tileColumns) return;
    m_tileColumns = columns;
    // Removed first, so each card is added back exactly once at its new cell.
    for (QWidget* card : m_tileCards) m_tileGrid->removeWidget(card);
    for (int i = 0; i < m_tileCards.size(); ++i)
        m_tileGrid->addWidget(m_tileCards[i], i / columns, i % columns);
    // Columns left over from a wider layout lose their stretch, so unused columns take no width.
    for (int c = 0; c < 5; ++c) m_tileGrid->setColumnStretch(c, c < columns ? 1 : 0);
}

QWidget* SalesReportScreen::_buildFilters() {
    auto* card = new Card(nullptr, 16);
    card->setBorder(QColor(theme::kFieldBorder));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 16);
    col->setSpacing(10);
    m_filterPeriod = label(QString(), card, 14, 600, "body", QStringLiteral("filterPeriod"));
    col->addWidget(m_filterPeriod);

    auto* chipsBox = new QWidget(card);
    auto* chips = new FlowLayout(chipsBox, 8, 8);
    for (ReportPreset preset :
         {ReportPreset::today, ReportPreset::yesterday, ReportPreset::last7Days,
          ReportPreset::last30Days, ReportPreset::thisMonth, ReportPreset::custom}) {
        auto* chip = new QPushButton(SalesReportRules::presetLabel(preset), chipsBox);
        chip->setProperty("variant", QStringLiteral("chip"));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, preset] {
            // The chip shows the preset, not the click: the screen sets it.
            m_chips.value(preset)->setChecked(m_preset == preset);
            // Custom opens the date picker, and the preset changes only if a range is chosen.
            if (preset == ReportPreset::custom)
                (void)_pickRange();
            else
                (void)_setPreset(preset);
        });
        chips->addWidget(chip);
        m_chips.insert(preset, chip);
    }
    col->addWidget(chipsBox);

    col->addWidget(label(QStringLiteral("Type de vente"), card, 13, 600, "caption"));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    const std::pair<const char*, const char*> types[] = {
        {"ALL", "Tous"}, {"COMPTANT", "Comptant"}, {"CREDIT", "Crédit"}};
    int i = 0;
    for (const auto& [code, text] : types) {
        auto* b = new QPushButton(QString::fromUtf8(text), card);
        b->setProperty("variant", QStringLiteral("segment"));
        // The edge properties let the style sheet round only the outer ends of the three joined
        // segments.
        if (i == 0) b->setProperty("edge", QStringLiteral("first"));
        if (i == 2) b->setProperty("edge", QStringLiteral("last"));
        // The checked state is set by _showSales from m_type, after the sales load.
        b->setCheckable(true);
        b->setMinimumWidth(96);
        const QString value = QString::fromLatin1(code);
        // The code ALL, COMPTANT or CREDIT is passed to the backend unchanged as the type filter.
        connect(b, &QPushButton::clicked, this, [this, value] { (void)_setType(value); });
        segments->addWidget(b);
        m_typeButtons.insert(value, b);
        ++i;
    }
    segments->addStretch(1);
    col->addLayout(segments);
    return card;
}

QWidget* SalesReportScreen::_buildSummary() {
    auto* card = new Card(nullptr, 16);
    card->setBorder(QColor(theme::kFieldBorder));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 16);
    col->setSpacing(10);
    m_summaryPeriod = label(QString(), card, 14, 600, "body", QStringLiteral("summaryPeriod"));
    col->addWidget(m_summaryPeriod);
    auto* boxes = new QWidget(card);
    auto* flow = new FlowLayout(boxes, 10, 10);
    const std::pair<const char*, const char*> items[] = {{"count", "Ventes"},
                                                         {"total", "Total"},
                                                         {"cash", "Comptant"},
                                                         {"credit", "Crédit"},
                                                         {"profit", "Bénéfice estimé"}};
    for (const auto& [key, title] : items) {
        auto* box = new QFrame(boxes);
        box->setObjectName(QStringLiteral("reportSummaryBox"));
        box->setMinimumWidth(130);
        auto* b = new QVBoxLayout(box);
        b->setContentsMargins(12, 8, 12, 8);
        b->setSpacing(2);
        b->addWidget(label(QString::fromUtf8(title), box, 12, 500, "muted"));
        auto* value = label(QString(), box, 16, 700, "title",
                            QStringLiteral("summary_") + QString::fromLatin1(key));
        b->addWidget(value);
        m_summary.insert(QString::fromLatin1(key), value);
        flow->addWidget(box);
        // The profit box starts hidden; _showSales shows it only when the role allows profits.
        if (QLatin1String(key) == QLatin1String("profit")) {
            m_profitBox = box;
            box->hide();
        }
    }
    col->addWidget(boxes);
    return card;
}

QWidget* SalesReportScreen::_buildDetails() {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(label(QStringLiteral("Détail des ventes"), box, 17, 700, "title"));
    head->addStretch(1);
    m_count = label(QString(), box, 13, 500, "muted", QStringLiteral("reportCount"));
    head->addWidget(m_count);
    col->addLayout(head);
    m_notice = label(QStringLiteral("Aucune vente pour cette période et ce type."), box, 14, 400,
                     "muted", QStringLiteral("reportEmpty"));
    m_notice->setWordWrap(true);
    col->addWidget(m_notice);
    m_list = new QListView(box);
    m_list->setObjectName(QStringLiteral("reportList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ReportRowDelegate(m_list));
    // Uniform sizes let the view take one row's height for all rows, which keeps a long list
    // cheap; the delegate gives every row the same height.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(
        QStringLiteral("QListView { background: white; border: 1px solid #E5E7EB; "
                       "border-radius: 14px; }"));
    col->addWidget(m_list);
    return box;
}

void SalesReportScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The page padding follows the window width and is applied to the scrolled page's layout.
    const int pad = static_cast<int>(Responsive::pagePadding(WindowLayout::widthOf(this)));
    // Both pointers are checked, so a resize before the content exists does nothing here.
    if (m_scroll && m_scroll->widget())
        m_scroll->widget()->layout()->setContentsMargins(pad, pad, pad, pad);
    _layoutTiles();
    // The list's cap depends on the viewport height, so it is recomputed on each resize.
    _fitList();
}

void SalesReportScreen::keyPressEvent(QKeyEvent* event) {
    // F5 stands for pulling down; not offered once a load has failed.
    if (event->key() == Qt::Key_F5 && bodyPage() != BodyPage::error) {
        (void)_loadAll();
        return;
    }
    // Other keys, and F5 on the error page, go to the base handler.
    QWidget::keyPressEvent(event);
}

// The rows scroll inside a panel as tall as the page at most, so that a long
// period never makes a widget as tall as all its rows.
void SalesReportScreen::_fitList() {
    // Called from resizeEvent, which may arrive before _buildDetails has made the list.
    if (!m_list) return;
    const int rowH = m_model->showsProfits() ? kRowHeightWithProfit : kRowHeight;
    const int rows = m_model->rowCount();
    // The cap is the viewport height minus 60, never under 320, or this widget's height without a
    // scroll area. Example: 25 plain rows want 25·64 + 4 = 1604 pixels, and a 700-pixel viewport
    // caps the list at 640.
    const int cap = std::max(320, (m_scroll ? m_scroll->viewport()->height() : height()) - 60);
    m_list->setFixedHeight(std::min(rows * rowH + 4, cap));
    // With no rows, the list is hidden and the empty notice is shown instead.
    m_list->setVisible(rows > 0);
    m_notice->setVisible(rows == 0);
}

QCoro::Task<void> SalesReportScreen::_readRole() {
    // Guards against the screen being destroyed while the role is read.
    QPointer<SalesReportScreen> self(this);
    // The local copy of the shared backend keeps it alive for the whole await, even if the screen
    // goes away.
    std::shared_ptr<SalesReportBackend> backend = m_backend;
    // A role that cannot be read shows neither profits nor manager actions.
    const bool mayManage = co_await shop::readManagerRight(backend->getRole());
    if (!self) co_return;
    m_roleRead = true;
    m_maySeeProfit = mayManage;
    // If the list is already shown, its profits are fetched now; otherwise _showSales fetches them
    // with the next list.
    if (m_maySeeProfit && bodyPage() == BodyPage::content) (void)_loadProfits();
}

void SalesReportScreen::_showError(const QString& text) {
    // Replaces the whole body, figures and list included, with the message.
    m_error->setText(QStringLiteral("Erreur: ") + text);
    m_body->setCurrentIndex(static_cast<int>(BodyPage::error));
}

QCoro::Task<void> SalesReportScreen::_loadAll() {
    QPointer<SalesReportScreen> self(this);
    // Each call takes a new number, so an older load that finishes later sees a mismatch and stops
    // without touching the page.
    const int generation = ++m_loadGeneration;
    // The loading page is shown at once, before the first await.
    m_body->setCurrentIndex(static_cast<int>(BodyPage::loading));
    std::shared_ptr<SalesReportBackend> backend = m_backend;
    DashboardStats stats;
    QString error;
    try {
        // Errors are caught into text first, because the guard checks must run before the screen
        // is touched.
        stats = co_await backend->loadStats();
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // The screen is gone or a newer _loadAll started: this result is dropped.
    if (!self || generation != m_loadGeneration) co_return;
    if (!error.isEmpty()) {
        _showError(error);
        co_return;
    }
    // The figures are filled while the loading page is still up, before the sales are read.
    _showFigures(stats);
    // _loadSales shows its own error page; false can also mean a newer sales read took over.
    const bool ok = co_await _loadSales();
    if (!self || generation != m_loadGeneration || !ok) co_return;
    // Content is shown only after both reads succeed.
    m_body->setCurrentIndex(static_cast<int>(BodyPage::content));
}

void SalesReportScreen::_showFigures(const DashboardStats& stats) {
    m_tiles.value(QStringLiteral("todaySales"))->setText(money(stats.todaySales));
    m_tiles.value(QStringLiteral("monthSales"))->setText(money(stats.monthSales));
    m_tiles.value(QStringLiteral("stockValue"))->setText(money(stats.stockValue));
    m_tiles.value(QStringLiteral("clientCredit"))->setText(money(stats.clientCredit));
    m_tiles.value(QStringLiteral("supplierDebt"))->setText(money(stats.supplierDebt));
}

// Asks for the sales of the period and type only; a failure replaces the body.
QCoro::Task<bool> SalesReportScreen::_loadSales() {
    QPointer<SalesReportScreen> self(this);
    // This counter is separate from m_loadGeneration. A filter change supersedes any sales read in
    // progress, including one started by _loadAll, which then gets false.
    const int generation = ++m_salesGeneration;
    std::shared_ptr<SalesReportBackend> backend = m_backend;
    // Period and type are copied before the await, so the request matches the filters at the time
    // of the call, even if they change meanwhile.
    const ReportPeriod period = m_period;
    const QString type = m_type;
    std::vector<Sale> sales;
    QString error;
    try {
        sales = co_await backend->listSalesForPeriod(period.start, period.end, type);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // The screen is gone or a newer sales read started: false and no change.
    if (!self || generation != m_salesGeneration) co_return false;
    if (!error.isEmpty()) {
        _showError(error);
        co_return false;
    }
    // Kept in the member because the model holds a pointer to this vector.
    m_sales = std::move(sales);
    _showSales();
    co_return true;
}

void SalesReportScreen::_showSales() {
    const QString periodText =
        QStringLiteral("Période : ") + SalesReportRules::periodLabel(m_period);
    m_filterPeriod->setText(periodText);
    m_summaryPeriod->setText(periodText);
    // Chips and type segments are set from the state, which also undoes the check a click left on
    // a chip whose load never finished.
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it)
        it.value()->setChecked(it.key() == m_preset);
    for (auto it = m_typeButtons.cbegin(); it != m_typeButtons.cend(); ++it)
        it.value()->setChecked(it.key() == m_type);

    const SalesReportRules::Summary s = SalesReportRules::summarize(m_sales);
    m_summary.value(QStringLiteral("count"))->setText(QString::number(s.count));
    m_summary.value(QStringLiteral("total"))->setText(money(s.total));
    m_summary.value(QStringLiteral("cash"))->setText(money(s.cash));
    m_summary.value(QStringLiteral("credit"))->setText(money(s.credit));
    m_count->setText(QString::number(s.count) + QStringLiteral(" ligne(s)"));

    // Profits are asked anew for each list; until they answer: 0 and no lines.
    m_periodProfit = 0;
    m_profitsAnswered = false;
    // setSales resets the model and drops the old profits, so rows never show figures from a
    // previous list.
    m_model->setSales(&m_sales);
    // Hidden profits also bring the rows back to the 64-pixel height.
    m_model->setProfits({}, false);
    // The box is visible only for a role allowed to see profits, showing 0 in the positive tone
    // until the answer arrives.
    m_profitBox->setVisible(m_maySeeProfit);
    QLabel* profit = m_summary.value(QStringLiteral("profit"));
    profit->setText(money(0));
    theme::setStyleProperty(profit, "tone", QStringLiteral("profitPositive"));
    _fitList();
    if (m_maySeeProfit) (void)_loadProfits();
}

QCoro::Task<void> SalesReportScreen::_loadProfits() {
    QPointer<SalesReportScreen> self(this);
    // Not incremented: these profits belong to the current list and are dropped if a newer list
    // has been requested meanwhile.
    const int generation = m_salesGeneration;
    std::shared_ptr<SalesReportBackend> backend = m_backend;
    std::vector<QString> ids;
    ids.reserve(m_sales.size());
    // The ids are gathered before the first await, from the list the profits are meant for.
    for (const Sale& s : m_sales) ids.push_back(s.id);
    double periodProfit = 0;
    QHash<QString, double> perSale;
    try {
        // m_period and m_type are read before the first suspension, so they still match the list.
        periodProfit = co_await backend->getProfitForPeriod(m_period.start, m_period.end, m_type);
        perSale = co_await backend->getProfitsBySaleIds(std::move(ids));
    } catch (...) {
        // If either read fails, the box stays at 0 and the rows stay without profits; no error
        // page is shown.
        co_return;  // the profit stays at 0, without lines
    }
    if (!self || generation != m_salesGeneration) co_return;
    m_periodProfit = periodProfit;
    m_profitsAnswered = true;
    // Shown unconditionally, because callers start this read only when profits are allowed.
    m_profitBox->setVisible(true);
    QLabel* profit = m_summary.value(QStringLiteral("profit"));
    profit->setText(money(periodProfit));
    // The tone drives the colour; zero counts as positive.
    theme::setStyleProperty(
        profit, "tone",
        periodProfit >= 0 ? QStringLiteral("profitPositive") : QStringLiteral("profitNegative"));
    // Rows gain the profit line and the taller height, so the list cap is recomputed next.
    m_model->setProfits(std::move(perSale), true);
    _fitList();
}

QCoro::Task<void> SalesReportScreen::_setPreset(ReportPreset preset) {
    m_preset = preset;
    // The period is recomputed from today's date on each click, so a preset chosen after midnight
    // moves to the new day.
    m_period = SalesReportRules::periodFor(preset, Clock::instance().now().date());
    // Only the sales list reloads; the figure tiles keep their values.
    co_await _loadSales();
}

QCoro::Task<void> SalesReportScreen::_setType(QString type) {
    m_type = type;
    co_await _loadSales();
}

QCoro::Task<void> SalesReportScreen::_pickRange() {
    QPointer<SalesReportScreen> self(this);
    // Copied before the await, so a change to m_picker meanwhile does not affect this call.
    RangePicker picker = m_picker;
    // The picker opens on the current period.
    const std::optional<ReportPeriod> chosen = co_await picker(this, m_period);
    // Cancelled, or the screen is gone: the preset and period stay as they were.
    if (!self || !chosen) co_return;
    co_await _applyRange(*chosen);
}

QCoro::Task<void> SalesReportScreen::_applyRange(ReportPeriod range) {
    // Any chosen range marks the custom chip, even one equal to a preset's period.
    m_preset = ReportPreset::custom;
    m_period = range;
    co_await _loadSales();
}

}  // namespace zivora
