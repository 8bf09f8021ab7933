/*
 * Statistics page: a stacked body switches between a loading page, an error label and a scrolling
 * column that holds a header, period chips, a hidden filter panel and, after each successful load,
 * a results block. _reload copies the form into m_inputs, builds a filter for today's date, awaits
 * the backend and shows the outcome only if no newer reload has started since. _showResult throws
 * away the results block and rebuilds it from m_result. It runs after each load, when the manager
 * right arrives and whenever _applyWidth sees the responsive layout class change. The manager
 * right decides whether profit figures appear.
 */
#include "modules/reports/analytics_view.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/responsive.h"
#include "core/role_permissions.h"
#include "modules/reports/daily_bar_chart.h"
#include "modules/stock/shop_format.h"
#include "modules/ventes/sales_format.h"
#include "shared_ui/card.h"
#include "shared_ui/flow_layout.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/page_states.h"
#include "shared_ui/theme.h"
#include "shared_ui/window_layout.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zivora {

namespace {

QString money2(double v) {
    return salesformat::money(v, 2);
}

// Sets font size and weight; tone goes into the "tone" property, and a non-empty name becomes the
// object name the label can be found by.
QLabel* label(const QString& text, QWidget* parent, int size, int weight, const char* tone,
              const QString& name = {}) {
    auto* l = new QLabel(text, parent);
    l->setFont(Fonts::text(size, weight));
    l->setProperty("tone", QString::fromLatin1(tone));
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

// Bordered card used for the filter panel, the figure tiles and the chart and list panels; the
// name is its object name.
Card* panel(QWidget* parent, const QString& name) {
    auto* card = new Card(parent, 16);
    card->setObjectName(name);
    card->setBorder(QColor(theme::kFieldBorder));
    return card;
}

// Puts a caption above the field in a column with no margins; the field is reparented into the
// box, so callers can create it without a parent.
QWidget* fieldGroup(const QString& caption, QWidget* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    col->addWidget(label(caption, box, 12, 600, "caption"));
    field->setParent(box);
    col->addWidget(field);
    return box;
}

// Accent of an advice card by severity.
QColor accentOf(const QString& severity) {
    // Only "high" and "medium" are matched; any other severity, including an empty one, gets the
    // last colour.
    if (severity == QLatin1String("high")) return QColor(0x991B1B);
    if (severity == QLatin1String("medium")) return QColor(0xEA580C);
    return QColor(0x166534);
}

}  // namespace

AnalyticsView::AnalyticsView(std::shared_ptr<AnalyticsBackend> backend, QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)) {
    setObjectName(QStringLiteral("analyticsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new QStackedWidget(this);
    outer->addWidget(m_body);

    // The pages are added in the order loading, error, content, and bodyPage() casts the current
    // index straight to BodyPage, so this order has to match that enum.
    m_body->addWidget(makeLoadingPage(m_body, LoadingPlacement::centred));
    m_error = label(QString(), m_body, 14, 500, "error", QStringLiteral("analyticsError"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setContentsMargins(24, 24, 24, 24);
    m_body->addWidget(m_error);

    // Horizontal scrolling is off, so the page has to fit the view's width; the chart panel has
    // its own horizontal scroll area.
    m_scroll = new QScrollArea(m_body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    m_column = new QWidget(page);
    m_column->setObjectName(QStringLiteral("analyticsColumn"));
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(14);
    m_columnLayout->addWidget(_buildHeader());
    m_columnLayout->addWidget(_buildChips());
    m_columnLayout->addWidget(_buildFilterPanel());
    m_columnLayout->addStretch(1);
    // The column sits between two spacers, so it stays centred once the maximum width set in
    // _applyWidth stops it from growing.
    row->addStretch(0);
    row->addWidget(m_column, 1);
    row->addStretch(0);
    m_scroll->setWidget(page);
    m_body->addWidget(m_scroll);

    _applyWidth();
    // Width rules are applied once now and again on every window layout change and resize. The
    // role read and the first load then start without being awaited, and each checks a QPointer
    // before it touches the view again.
    WindowLayout::follow(this, [this] { _applyWidth(); });
    (void)_readRole();
    (void)_reload();
}

AnalyticsView::~AnalyticsView() = default;

AnalyticsView::BodyPage AnalyticsView::bodyPage() const {
    return static_cast<BodyPage>(m_body->currentIndex());
}

QWidget* AnalyticsView::_buildHeader() {
    auto* box = new QWidget(m_column);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(QStringLiteral("Statistiques"), box, 22, 700, "title"));
    m_subtitle = label(QString(), box, 14, 400, "muted", QStringLiteral("analyticsSubtitle"));
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_refresh = new QToolButton(box);
    m_refresh->setObjectName(QStringLiteral("analyticsRefresh"));
    m_refresh->setIcon(Icons::icon(QStringLiteral("refresh"), QColor(theme::kPrimary)));
    m_refresh->setIconSize(QSize(24, 24));
    m_refresh->setFixedSize(44, 44);
    m_refresh->setToolTip(QStringLiteral("Actualiser"));
    // Reloads with whatever the form currently holds, including edits that were never applied.
    connect(m_refresh, &QToolButton::clicked, this, [this] { (void)_reload(); });
    row->addWidget(m_refresh, 0, Qt::AlignTop);
    return box;
}

QWidget* AnalyticsView::_buildChips() {
    auto* box = new QWidget(m_column);
    auto* flow = new FlowLayout(box, 8, 8);
    // The chip matching the starting period begins checked. Clicking a checked chip would uncheck
    // it, but _reload sets the checks again before its first await, so only the chip equal to the
    // period stays checked.
    for (int days : {7, 30, 90}) {
        auto* chip = new QPushButton(QStringLiteral("%1 jours").arg(days), box);
        chip->setProperty("variant", QStringLiteral("chip"));
        chip->setCheckable(true);
        chip->setChecked(days == m_inputs.periodDays);
        connect(chip, &QPushButton::clicked, this, [this, days] { (void)_setPeriod(days); });
        flow->addWidget(chip);
        // Keyed by day count, so _reload can find the chip that matches m_inputs.periodDays.
        m_chips.insert(days, chip);
    }
    m_filtersButton = new QPushButton(QStringLiteral("Plus de filtres"), box);
    m_filtersButton->setObjectName(QStringLiteral("analyticsFiltersToggle"));
    m_filtersButton->setProperty("variant", QStringLiteral("link"));
    m_filtersButton->setIcon(Icons::icon(QStringLiteral("tune"), QColor(theme::kPrimary)));
    connect(m_filtersButton, &QPushButton::clicked, this, [this] { _toggleFilters(); });
    flow->addWidget(m_filtersButton);
    return box;
}

QWidget* AnalyticsView::_buildFilterPanel() {
    auto* card = panel(m_column, QStringLiteral("analyticsFilters"));
    m_filterPanel = card;
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 16);
    col->setSpacing(12);

    m_saleType = new QComboBox;
    m_saleType->setObjectName(QStringLiteral("analyticsSaleType"));
    // The item data is the code that _readInputs copies into m_inputs.saleType; the visible text
    // is only a label.
    m_saleType->addItem(QStringLiteral("Toutes les ventes"), QStringLiteral("ALL"));
    m_saleType->addItem(QStringLiteral("Payé comptant"), QStringLiteral("COMPTANT"));
    m_saleType->addItem(QStringLiteral("À crédit"), QStringLiteral("CREDIT"));
    m_client = new QComboBox;
    m_client->setObjectName(QStringLiteral("analyticsClient"));
    // The "all clients" entry carries an invalid QVariant, which _readInputs turns into no client
    // filter. _fillClients keeps this entry at index 0 and replaces every entry after it.
    m_client->addItem(QStringLiteral("Tous les clients"), QVariant());
    m_product = new QLineEdit;
    m_product->setObjectName(QStringLiteral("analyticsProduct"));
    m_product->addAction(Icons::icon(QStringLiteral("search"), QColor(theme::kTextMuted)),
                         QLineEdit::LeadingPosition);
    m_min = new QLineEdit;
    m_min->setObjectName(QStringLiteral("analyticsMin"));
    // These hints only shape the on-screen keyboard, and no validator is set, so the raw text
    // reaches AnalyticsViewRules::buildFilter through m_inputs.
    m_min->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_max = new QLineEdit;
    m_max->setObjectName(QStringLiteral("analyticsMax"));
    m_max->setInputMethodHints(Qt::ImhFormattedNumbersOnly);

    auto* fields = new QWidget(card);
    auto* flow = new FlowLayout(fields, 12, 12);
    const std::pair<QString, QWidget*> groups[] = {
        {QStringLiteral("Mode de paiement"), m_saleType},
        {QStringLiteral("Client"), m_client},
        {QStringLiteral("Produit"), m_product},
        {QStringLiteral("Montant mini (HTG)"), m_min},
        {QStringLiteral("Montant maxi (HTG)"), m_max},
    };
    // Each caption-and-field box is kept in m_filterGroups so that _applyWidth can give them all
    // the same fixed width.
    for (const auto& [caption, field] : groups) {
        QWidget* g = fieldGroup(caption, field, fields);
        flow->addWidget(g);
        m_filterGroups << g;
    }
    col->addWidget(fields);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_reset = new QPushButton(QStringLiteral("Réinitialiser"), card);
    m_reset->setObjectName(QStringLiteral("analyticsReset"));
    m_reset->setProperty("variant", QStringLiteral("outline"));
    connect(m_reset, &QPushButton::clicked, this, [this] { (void)_reset(); });
    m_apply = new QPushButton(QStringLiteral("Appliquer"), card);
    m_apply->setObjectName(QStringLiteral("analyticsApply"));
    // Apply only triggers a reload; _reload reads the fields itself.
    connect(m_apply, &QPushButton::clicked, this, [this] { (void)_reload(); });
    buttons->addWidget(m_reset);
    buttons->addWidget(m_apply);
    col->addLayout(buttons);
    // Starts hidden; _toggleFilters shows it and changes the toggle's text to match.
    card->setVisible(false);
    return card;
}

void AnalyticsView::_toggleFilters() {
    m_filtersShown = !m_filtersShown;
    m_filterPanel->setVisible(m_filtersShown);
    m_filtersButton->setText(m_filtersShown ? QStringLiteral("Masquer filtres")
                                            : QStringLiteral("Plus de filtres"));
}

// Copies the form fields into m_inputs. periodDays is not touched here, because only the chips and
// _reset set it.
void AnalyticsView::_readInputs() {
    m_inputs.saleType = m_saleType->currentData().toString();
    const QVariant client = m_client->currentData();
    // An invalid item data, which only the "all clients" entry has, becomes nullopt.
    m_inputs.clientId = client.isValid() ? std::optional<QString>(client.toString()) : std::nullopt;
    m_inputs.productText = m_product->text();
    m_inputs.minText = m_min->text();
    m_inputs.maxText = m_max->text();
}

QCoro::Task<void> AnalyticsView::_readRole() {
    QPointer<AnalyticsView> self(this);
    // The local copy keeps the backend alive through the await even if the view and its m_backend
    // are destroyed in the meantime.
    std::shared_ptr<AnalyticsBackend> backend = m_backend;
    // A role that cannot be read shows neither profits nor manager actions.
    const bool mayManage = co_await shop::readManagerRight(backend->getRole());
    if (!self) co_return;
    m_mayManage = mayManage;
    // If results arrived before the role did, the results block is rebuilt so that profit figures
    // appear or disappear.
    if (m_result) _showResult();
}

QCoro::Task<void> AnalyticsView::_setPeriod(int days) {
    // The period is not part of the form, so it is stored before _reload reads the other inputs.
    m_inputs.periodDays = days;
    co_await _reload();
}

QCoro::Task<void> AnalyticsView::_reset() {
    m_product->clear();
    m_min->clear();
    m_max->clear();
    // Index 0 is "Toutes les ventes" and "Tous les clients", so after the reset there is no sale
    // type filter and no client filter.
    m_saleType->setCurrentIndex(0);
    m_client->setCurrentIndex(0);
    m_inputs.periodDays = AnalyticsViewRules::kDefaultPeriod;
    co_await _reload();
}

QCoro::Task<void> AnalyticsView::_reload() {
    QPointer<AnalyticsView> self(this);
    // Every reload takes a new number. For example, if reloads 3 and 4 overlap and 3 finishes
    // last, m_generation is already 4 when 3 resumes, so the outcome of 3, success or error, is
    // dropped at the check below.
    const int generation = ++m_generation;
    _readInputs();
    // Checks the chip matching the period and unchecks the others, including after a reset to the
    // default period.
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it)
        it.value()->setChecked(it.key() == m_inputs.periodDays);
    m_subtitle->setText(
        QStringLiteral("Vue d’ensemble des ventes sur %1 jours.").arg(m_inputs.periodDays));
    const AnalyticsFilter filter =
        AnalyticsViewRules::buildFilter(m_inputs, Clock::instance().now().date());
    m_lastFilter = filter;
    // The loading page stays up for the whole await; any earlier content or error is hidden until
    // this load finishes.
    m_body->setCurrentIndex(static_cast<int>(BodyPage::loading));
    std::shared_ptr<AnalyticsBackend> backend = m_backend;
    std::optional<AnalyticsLoad> loaded;
    QString error;
    // Any exception is turned into text and leaves loaded empty, and an empty loaded is what
    // selects the error page below.
    try {
        loaded = co_await backend->load(filter);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // A newer load replaced this one: its result is the one to show.
    if (!self || generation != m_generation) co_return;
    if (!loaded) {
        m_error->setText(QStringLiteral("Erreur: ") + error);
        m_body->setCurrentIndex(static_cast<int>(BodyPage::error));
        co_return;
    }
    m_result = std::move(loaded);
    // The client choices are refreshed from each load before the results are rebuilt.
    _fillClients();
    _showResult();
    m_body->setCurrentIndex(static_cast<int>(BodyPage::content));
}

void AnalyticsView::_fillClients() {
    // Keeps the selected client id so the selection survives the rebuild; if that client is no
    // longer in the list, keep stays 0 and the choice falls back to all clients.
    const QVariant chosen = m_client->currentData();
    // Blocking signals keeps the index changes made while removing and adding items from reaching
    // any listener.
    m_client->blockSignals(true);
    while (m_client->count() > 1) m_client->removeItem(1);
    int keep = 0;
    for (const Client& c : m_result->clients) {
        m_client->addItem(c.nom, c.id);
        // The entry just added sits at count - 1; for example, a match on the second client gives
        // index 2.
        if (chosen.isValid() && chosen.toString() == c.id) keep = m_client->count() - 1;
    }
    m_client->setCurrentIndex(keep);
    m_client->blockSignals(false);
}

void AnalyticsView::_showResult() {
    // Before the first successful load there is nothing to show, so a role arrival or a layout
    // change does nothing.
    if (!m_result) return;
    if (m_results) {
        m_columnLayout->removeWidget(m_results);
        m_results->hide();
        m_results->setParent(nullptr);  // out of the view at once, deleted when idle
        m_results->deleteLater();
        m_results = nullptr;
        // The chart lived inside the old block, so its pointer is cleared too; it is set again
        // only if the new chart panel has days to draw.
        m_chart = nullptr;
    }
    const bool desktop = WindowLayout::isDesktop(this);
    m_results = new QWidget(m_column);
    m_results->setObjectName(QStringLiteral("analyticsResults"));
    auto* col = new QVBoxLayout(m_results);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    col->addWidget(_buildFigures(m_results));
    if (desktop) {
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        // As tall as its chart: beside taller lists a stretched card is an empty white block.
        row->addWidget(_buildChartPanel(m_results), 3, Qt::AlignTop);
        auto* side = new QVBoxLayout;
        side->setSpacing(14);
        side->addWidget(_buildProductsPanel(m_results));
        side->addWidget(_buildClientsPanel(m_results));
        side->addStretch(1);
        row->addLayout(side, 2);
        col->addLayout(row);
    } else {
        // On narrower layouts the chart and both lists are stacked in the same order instead.
        col->addWidget(_buildChartPanel(m_results));
        col->addWidget(_buildProductsPanel(m_results));
        col->addWidget(_buildClientsPanel(m_results));
    }
    col->addWidget(_buildInsights(m_results));
    // Before the stretch at the end of the column.
    m_columnLayout->insertWidget(m_columnLayout->count() - 1, m_results);
}

QWidget* AnalyticsView::_buildFigures(QWidget* parent) {
    const AnalyticsSummary& s = m_result->summary;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("analyticsFigures"));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    struct Figure {
        const char* key;
        QString title;
        QString value;
        const char* tone;
    };
    std::vector<Figure> figures{
        {"totalSales", QStringLiteral("Total ventes"), money2(s.totalSales), "title"},
        {"avgTicket", QStringLiteral("Ticket moyen"), money2(s.avgTicket), "title"},
        {"salesCount", QStringLiteral("Nombre de ventes"), QString::number(s.salesCount), "title"},
        {"creditRemaining", QStringLiteral("Crédit restant"), money2(s.creditRemaining), "title"},
    };
    // Only managers see the profit tile; its tone follows the sign, and zero counts as positive.
    if (m_mayManage)
        figures.push_back({"totalProfit", QStringLiteral("Bénéfice estimé"), money2(s.totalProfit),
                           s.totalProfit >= 0 ? "profitPositive" : "profitNegative"});
    const bool desktop = WindowLayout::isDesktop(this);
    // Desktop puts every tile on a single row; other layouts use two per row. With five tiles, the
    // tile at i = 4 lands on row 4 / 2 = 2, column 4 % 2 = 0.
    const int columns = desktop ? static_cast<int>(figures.size()) : 2;
    for (int i = 0; i < static_cast<int>(figures.size()); ++i) {
        const Figure& f = figures[static_cast<size_t>(i)];
        auto* card = panel(box, QStringLiteral("figure_") + QString::fromLatin1(f.key));
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(14, 12, 14, 12);
        c->setSpacing(4);
        auto* caption = label(f.title, card, 12, 500, "muted");
        caption->setWordWrap(true);
        c->addWidget(caption);
        c->addWidget(label(f.value, card, 18, 700, f.tone,
                           QStringLiteral("figureValue_") + QString::fromLatin1(f.key)));
        grid->addWidget(card, i / columns, i % columns);
    }
    // Equal stretch keeps all the tile columns the same width.
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    return box;
}

QWidget* AnalyticsView::_buildChartPanel(QWidget* parent) {
    auto* card = panel(parent, QStringLiteral("analyticsChartPanel"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(4);
    col->addWidget(label(QStringLiteral("Ventes jour par jour"), card, 16, 700, "title"));
    col->addWidget(
        label(QStringLiteral("Montant total par jour sur la période"), card, 12, 400, "muted"));
    col->addSpacing(8);
    // With no days there is only a message, and m_chart stays null.
    if (m_result->daily.empty()) {
        col->addWidget(label(QStringLiteral("Pas de ventes sur cette période"), card, 14, 400,
                             "muted", QStringLiteral("analyticsChartEmpty")));
        return card;
    }
    m_chart = new DailyBarChart;
    m_chart->setChartHeight(AnalyticsViewRules::chartHeight(WindowLayout::isDesktop(this)));
    m_chart->setSeries(m_result->daily);
    auto* scroll = new QScrollArea(card);
    scroll->setObjectName(QStringLiteral("analyticsChartScroll"));
    scroll->setWidget(m_chart);
    // The chart keeps its own size, so a long series scrolls sideways instead of being squeezed
    // into the panel.
    scroll->setWidgetResizable(false);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Vertical scrolling is off, so the area is fixed to the chart's height plus 14 px.
    scroll->setFixedHeight(m_chart->sizeHint().height() + 14);
    // The most recent days are the ones to see first.
    QMetaObject::invokeMethod(
        scroll,
        [scroll] {
            if (auto* bar = scroll->horizontalScrollBar()) bar->setValue(bar->maximum());
        },
        Qt::QueuedConnection);
    col->addWidget(scroll);
    col->addStretch(1);  // beside taller panels the chart stays at the top
    return card;
}

QWidget* AnalyticsView::_buildProductsPanel(QWidget* parent) {
    auto* card = panel(parent, QStringLiteral("analyticsTopProducts"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(8);
    col->addWidget(label(QStringLiteral("Top produits"), card, 16, 700, "title"));
    if (m_result->topProducts.empty()) {
        col->addWidget(label(QStringLiteral("Aucun produit pour cette période."), card, 13, 400,
                             "muted", QStringLiteral("analyticsNoProducts")));
        return card;
    }
    for (const TopProductMetric& p : m_result->topProducts) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = label(p.productName, card, 14, 600, "body", QStringLiteral("productName"));
        name->setWordWrap(true);
        texts->addWidget(name);
        QString detail = QStringLiteral("Qté : ") + QString::number(p.qtySold);
        // Profit per product appears only for managers, matching the profit tile.
        if (m_mayManage) detail += QStringLiteral(" · Bénéfice : ") + money2(p.totalProfit);
        texts->addWidget(label(detail, card, 12, 400, "muted", QStringLiteral("productDetail")));
        row->addLayout(texts, 1);
        row->addWidget(label(salesformat::plainAmount(p.totalSales), card, 14, 700, "title",
                             QStringLiteral("productTotal")),
                       0, Qt::AlignRight | Qt::AlignVCenter);
        col->addLayout(row);
    }
    return card;
}

QWidget* AnalyticsView::_buildClientsPanel(QWidget* parent) {
    auto* card = panel(parent, QStringLiteral("analyticsTopClients"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(8);
    col->addWidget(label(QStringLiteral("Clients à crédit"), card, 16, 700, "title"));
    // An empty topClients list shows a message in place of rows.
    if (m_result->topClients.empty()) {
        col->addWidget(label(QStringLiteral("Aucune vente à crédit pour cette période."), card, 13,
                             400, "muted", QStringLiteral("analyticsNoClients")));
        return card;
    }
    for (const TopClientMetric& c : m_result->topClients) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = label(c.clientName, card, 14, 600, "body", QStringLiteral("clientName"));
        name->setWordWrap(true);
        texts->addWidget(name);
        texts->addWidget(label(QString::number(c.salesCount) +
                                   QStringLiteral(" vente(s) · Reste : ") +
                                   money2(c.remainingCredit),
                               card, 12, 400, "muted", QStringLiteral("clientDetail")));
        row->addLayout(texts, 1);
        row->addWidget(label(salesformat::plainAmount(c.totalSales), card, 14, 700, "title",
                             QStringLiteral("clientTotal")),
                       0, Qt::AlignRight | Qt::AlignVCenter);
        col->addLayout(row);
    }
    return card;
}

QWidget* AnalyticsView::_buildInsights(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("analyticsInsights"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 6, 0, 0);
    col->setSpacing(10);
    col->addWidget(label(QStringLiteral("Conseils"), box, 17, 700, "title"));
    const bool desktop = WindowLayout::isDesktop(this);
    auto* cards = new QWidget(box);
    // Desktop wraps insight cards of a fixed 340 px width in a flow; other layouts stack them. The
    // flow's spacing is already set by its constructor, which is why only the column layout gets a
    // spacing below.
    QLayout* layout = desktop ? static_cast<QLayout*>(new FlowLayout(cards, 12, 12))
                              : static_cast<QLayout*>(new QVBoxLayout(cards));
    layout->setContentsMargins(0, 0, 0, 0);
    if (!desktop) layout->setSpacing(10);
    // With no insights, only the "Conseils" heading is shown.
    for (const AnalyticsInsight& insight : m_result->insights) {
        auto* card = new Card(cards, 14);
        card->setObjectName(QStringLiteral("insightCard"));
        card->setProperty("severity", insight.severity);
        card->setBorder(QColor(theme::kFieldBorder));
        if (desktop) card->setFixedWidth(340);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(0, 0, 14, 0);
        row->setSpacing(12);
        auto* accent = new QFrame(card);
        accent->setFixedWidth(5);
        // The same severity colour is used for the side bar and for the title text.
        accent->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                                  .arg(accentOf(insight.severity).name()));
        row->addWidget(accent);
        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 12, 0, 12);
        texts->setSpacing(4);
        auto* title = label(insight.title, card, 14, 700, "title", QStringLiteral("insightTitle"));
        title->setStyleSheet(QStringLiteral("color: %1;").arg(accentOf(insight.severity).name()));
        texts->addWidget(title);
        auto* message =
            label(insight.message, card, 13, 400, "body", QStringLiteral("insightMessage"));
        message->setWordWrap(true);
        texts->addWidget(message);
        auto* action = label(QStringLiteral("À faire : ") + insight.action, card, 13, 500, "body",
                             QStringLiteral("insightAction"));
        action->setWordWrap(true);
        texts->addWidget(action);
        row->addLayout(texts, 1);
        layout->addWidget(card);
    }
    col->addWidget(cards);
    return box;
}

void AnalyticsView::_applyWidth() {
    const double w = WindowLayout::widthOf(this);
    const int pad = static_cast<int>(Responsive::pagePadding(w));
    // The padding is applied to the page's row layout, around the centred column.
    if (m_scroll->widget()) m_scroll->widget()->layout()->setContentsMargins(pad, pad, pad, pad);
    m_column->setMaximumWidth(static_cast<int>(Responsive::contentMaxWidth(w)));
    // Panel insets (16 each side) and the vertical scroll bar leave this much of
    // the view's own width.
    const int groupWidth =
        Responsive::isTablet(w) ? 240 : std::max(180, width() - 2 * pad - 32 - 14);
    for (QWidget* g : m_filterGroups) g->setFixedWidth(groupWidth);
    const int layoutClass = static_cast<int>(Responsive::layoutClass(w));
    // Results are rebuilt only when the layout class changes, not on every resize; before the
    // first load _showResult returns at once.
    if (layoutClass != m_layoutClass) {
        m_layoutClass = layoutClass;
        _showResult();
    }
}

void AnalyticsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _applyWidth();
}

void AnalyticsView::keyPressEvent(QKeyEvent* event) {
    // F5 reloads like the refresh button does; every other key goes to the base class.
    if (event->key() == Qt::Key_F5) {
        (void)_reload();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zivora
