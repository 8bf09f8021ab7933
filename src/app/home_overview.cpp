/*
 * Builds the home overview page and the shortcuts grid, which share the action tables, the `text`
 * label helper and `pageScroll`. HomeOverview's constructor reads the company name once, then
 * `_build` creates the whole widget tree, places the figure tiles with `_relayoutTiles` and starts
 * `reload`. `reload` runs the `_load` coroutine, which fetches the figures and then the recent
 * sales and drops any answer that a newer load or the widget's deletion has made stale. The tree
 * is built again only when the window crosses the desktop boundary or the management permission
 * changes on show; other resizes only re-grid the tiles. ShortcutsView rebuilds its cards in
 * `refresh`, filtered by the same permission, and `_layout` places them in as many columns as the
 * width allows.
 */
#include "app/home_overview.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/responsive.h"
#include "data/models/sale_payment.h"
#include "shared_ui/app_logo.h"
#include "shared_ui/card.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/theme.h"
#include "shared_ui/window_layout.h"

#include <QDateTime>
#include <QFontMetrics>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

namespace zivora {

namespace {

// Narrower than these, a figure tile or a shortcut card no longer reads well.
constexpr int kMinTileWidth = 200;
constexpr int kMinShortcutWidth = 130;

// Creates a label owned by `parent`, with the tone name stored in its `tone` property and the
// given pixel size and weight; every text on both pages is made here.
QLabel* text(const QString& t, const char* tone, int px, int weight, QWidget* parent) {
    auto* l = new QLabel(t, parent);
    l->setProperty("tone", QString::fromLatin1(tone));
    l->setFont(Fonts::text(px, weight));
    return l;
}

// One entry of the quick action or shortcut tables; entries with `managersOnly` are skipped while
// the navigator does not grant `mayManageProducts`.
struct Action {
    const char* label;
    const char* icon;
    ShellDestination to;
    bool managersOnly;
};

// Breaks a label at the space nearest its middle when it is wider than `room`.
QString onTwoLinesIfWider(const QString& label, const QFontMetrics& metrics, int room) {
    // A label that fits keeps its single line and is returned as it is.
    if (metrics.horizontalAdvance(label) <= room) return label;
    qsizetype best = -1;
    // Finds the space closest to the middle index. For "Historique ventes" (17 characters) the
    // middle is 17 / 2 = 8 and the only space is at 10, so it becomes "Historique\nventes"; on a
    // tie the strict `<` keeps the earlier space.
    for (qsizetype i = label.indexOf(u' '); i >= 0; i = label.indexOf(u' ', i + 1)) {
        if (best < 0 || std::abs(label.size() / 2 - i) < std::abs(label.size() / 2 - best))
            best = i;
    }
    // With no space there is nothing to break, so a long single word is returned whole and may
    // still be cut by the button.
    if (best < 0) return label;
    QString lines = label;
    lines[best] = u'\n';
    return lines;
}

// Order here is the order of the buttons in the quick action row; only the supplier purchase entry
// is limited to managers.
const Action kQuickActions[] = {
    {"Nouvelle vente", "point_of_sale", ShellDestination::newSale, false},
    {"Historique ventes", "receipt_long", ShellDestination::salesHistory, false},
    {"Produits", "inventory_2", ShellDestination::productList, false},
    {"Fournisseurs", "local_shipping", ShellDestination::suppliers, false},
    {"Dettes", "receipt", ShellDestination::supplierDebts, false},
    {"Achats fourn.", "shopping_bag", ShellDestination::supplierPurchase, true},
    {"Infos entreprise", "storefront", ShellDestination::companyInfo, false},
    {"Paramètres", "settings", ShellDestination::settings, false},
};

// Thirteen cards in grid order; two of them (adding a product and supplier purchases) are limited
// to managers, so other users see eleven.
const Action kShortcuts[] = {
    {"Liste produits", "inventory_2", ShellDestination::productList, false},
    {"Ajouter produit", "add_box", ShellDestination::addProduct, true},
    {"Nouvelle vente", "point_of_sale", ShellDestination::newSale, false},
    {"Historique ventes", "receipt_long", ShellDestination::salesHistory, false},
    {"Fournisseurs", "local_shipping", ShellDestination::suppliers, false},
    {"Achat fournisseurs", "shopping_bag", ShellDestination::supplierPurchase, true},
    {"Dettes fournisseurs", "receipt", ShellDestination::supplierDebts, false},
    {"Clients", "people", ShellDestination::clients, false},
    {"Dettes clients", "payments", ShellDestination::clientDebts, false},
    {"Infos entreprise", "storefront", ShellDestination::companyInfo, false},
    {"Paramètres", "settings", ShellDestination::settings, false},
    {"Rapport", "summarize", ShellDestination::salesReport, false},
    {"Imprimante", "print", ShellDestination::printerSettings, false},
};

struct TileDef {
    const char* label;
    const char* icon;
};
// Same count and order as the values list built in `_load`, which is read index by index: tile i
// shows values[i].
const TileDef kTiles[] = {
    {"Nombre de produits", "inventory_2"}, {"Ventes du mois", "calendar_month"},
    {"Fournisseurs", "local_shipping"},    {"Valeur du stock", "warehouse"},
    {"Ventes du jour", "today"},           {"Crédits clients", "credit_card"},
};

// Scrolls its content vertically only; `setWidgetResizable` makes the content as wide as the
// viewport, so narrow windows wrap or re-grid instead of scrolling sideways.
QScrollArea* pageScroll(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

}  // namespace

// Formats the magnitude with US English grouping and two decimals, then puts the sign before the
// currency: -1234.5 gives "-HTG 1,234.50" and 0 gives "HTG 0.00".
QString homeMoney(double amount) {
    static const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QString number = en.toString(std::abs(amount), 'f', 2);
    return (amount < 0 ? QStringLiteral("-HTG ") : QStringLiteral("HTG ")) + number;
}

QString homeDate(const QString& stored) {
    static const QLocale en(QLocale::English, QLocale::UnitedStates);
    // Tries ISO text with milliseconds first, then the first 19 characters, which drops any
    // fraction or zone suffix; text neither can read is returned unchanged.
    QDateTime at = QDateTime::fromString(stored, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(stored.left(19), Qt::ISODate);
    if (!at.isValid()) return stored;
    return en.toString(at, QStringLiteral("dd MMM, HH:mm"));
}

HomeOverview::HomeOverview(std::shared_ptr<HomeOverviewBackend> backend, ShellNavigator* navigator,
                           QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)), m_navigator(navigator) {
    setObjectName(QStringLiteral("homeOverview"));
    // The name is read once and synchronously; a failure is only logged and leaves `m_company`
    // empty, as does a missing name, so the title falls back to "Gestion Zivora".
    try {
        m_company = m_backend->companyName().value_or(QString()).trimmed();
    } catch (...) {
        qCWarning(lcApp).noquote()
            << "company name unreadable:" << errorText(std::current_exception());
    }
    // `_build` takes item 0 of this layout as the previous page, so the layout must exist before
    // it and hold nothing but the page scroll.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Set before `_build`, which chooses the title size, subtitle and New Sale button from it.
    m_desktop = WindowLayout::isDesktop(this);
    _build();
    // Rebuilds only when the desktop flag flips; width changes within one layout are handled by
    // `resizeEvent`.
    WindowLayout::follow(this, [this] {
        const bool desktop = WindowLayout::isDesktop(this);
        if (desktop == m_desktop) return;
        m_desktop = desktop;
        _build();
    });
}

QString HomeOverview::companyTitle() const {
    return m_title ? m_title->text() : QString();
}

QStringList HomeOverview::tileValues() const {
    QStringList out;
    for (QLabel* v : m_values) out << v->text();
    return out;
}

QStringList HomeOverview::quickActionLabels() const {
    QStringList out;
    // `accessibleName` holds the label as written, since the button text may carry an inserted
    // line break.
    for (auto* b : m_actionsRow->findChildren<QToolButton*>()) out << b->accessibleName();
    return out;
}

// Only cards carrying the `recentRow` property are counted, so the placeholder shown for no sales
// yields an empty list.
QStringList HomeOverview::recentRows() const {
    QStringList out;
    for (int i = 0; i < m_recent->count(); ++i) {
        QWidget* w = m_recent->itemAt(i)->widget();
        if (w && w->property("recentRow").isValid()) out << w->property("recentRow").toString();
    }
    return out;
}

void HomeOverview::_build() {
    // Deleting the old page scroll deletes the whole previous tree, so every widget pointer kept
    // in members is reassigned below.
    if (auto* old = layout()->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    // Snapshot compared in `showEvent` to decide whether the permission changed while the page was
    // hidden.
    m_mayManage = m_navigator && m_navigator->mayManageProducts();
    const double w = WindowLayout::widthOf(this);
    auto* content = new QWidget;
    auto* centre = new QHBoxLayout(content);
    // Padding and maximum width come from the window's width, not this widget's, so they match the
    // other screens at the same window size.
    const int pad = int(Responsive::pagePadding(w));
    centre->setContentsMargins(pad, pad, pad, pad);
    m_column = new QWidget(content);
    m_column->setMaximumWidth(int(Responsive::contentMaxWidth(w)));
    centre->addWidget(m_column);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Header band.
    auto* header = new Card(m_column, 20, theme::rgb(theme::kNavBackground));
    header->setObjectName(QStringLiteral("overviewHeader"));
    auto* hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(20, 18, 12, 18);
    hrow->setSpacing(14);
    hrow->addWidget(new AppLogo(56, 14, header), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(QStringLiteral("Bienvenue"), "onDarkMuted", 14, 500, header));
    m_title = text(m_company.isEmpty() ? QStringLiteral("Gestion Zivora") : m_company, "onDark",
                   m_desktop ? 26 : 22, 800, header);
    m_title->setObjectName(QStringLiteral("companyTitle"));
    m_title->setWordWrap(true);
    // Caps the title at two lines of its font, with 2 px of slack, so a long company name cannot
    // grow the header.
    m_title->setMaximumHeight(QFontMetrics(m_title->font()).lineSpacing() * 2 + 2);
    texts->addWidget(m_title);
    m_subtitle = text(
        m_desktop ? QStringLiteral("Tableau de bord — utilisez la barre latérale ou Nouvelle vente")
                  : QStringLiteral("Tableau de bord"),
        "onDarkMuted", 13, 500, header);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_subtitle);
    hrow->addLayout(texts, 1);
    // Reset on every build because the previous button died with the old tree; only the desktop
    // header gets one.
    m_newSale = nullptr;
    if (m_desktop) {
        m_newSale = new QPushButton(QStringLiteral("Nouvelle vente"), header);
        m_newSale->setObjectName(QStringLiteral("overviewNewSale"));
        m_newSale->setProperty("variant", QStringLiteral("onNav"));
        m_newSale->setIcon(
            Icons::icon(QStringLiteral("point_of_sale"), theme::rgb(theme::kNavBackground), 20));
        connect(m_newSale, &QPushButton::clicked, this,
                [this] { m_navigator->navigate(ShellDestination::newSale); });
        hrow->addWidget(m_newSale, 0, Qt::AlignVCenter);
    }
    auto* settings = new QToolButton(header);
    settings->setObjectName(QStringLiteral("overviewSettings"));
    settings->setIcon(Icons::icon(QStringLiteral("settings"), Qt::white, 24));
    settings->setIconSize(QSize(24, 24));
    settings->setToolTip(QStringLiteral("Paramètres"));
    connect(settings, &QToolButton::clicked, this,
            [this] { m_navigator->navigate(ShellDestination::settings); });
    hrow->addWidget(settings, 0, Qt::AlignTop);
    column->addWidget(header);

    // Figures.
    auto* tilesHost = new QWidget(m_column);
    m_tilesGrid = new QGridLayout(tilesHost);
    m_tilesGrid->setContentsMargins(0, 0, 0, 0);
    m_tilesGrid->setSpacing(12);
    // The old tiles and value labels were deleted with the old tree, so the lists start empty
    // before the six new tiles are appended.
    m_tiles.clear();
    m_values.clear();
    for (const TileDef& t : kTiles) {
        auto* tile = new Card(tilesHost);
        tile->setObjectName(QStringLiteral("statTile"));
        auto* tl = new QHBoxLayout(tile);
        tl->setContentsMargins(14, 12, 14, 12);
        tl->setSpacing(12);
        auto* icon =
            Icons::label(QString::fromLatin1(t.icon), 26, theme::rgb(theme::kPrimary), tile);
        tl->addWidget(icon, 0, Qt::AlignVCenter);
        auto* tc = new QVBoxLayout;
        tc->setSpacing(2);
        auto* lab = text(QString::fromUtf8(t.label), "muted", 13, 500, tile);
        lab->setWordWrap(true);
        tc->addWidget(lab);
        auto* value = text(QStringLiteral("--"), "title", 18, 800, tile);
        value->setObjectName(QStringLiteral("statValue"));
        tc->addWidget(value);
        tl->addLayout(tc, 1);
        m_tiles << tile;
        m_values << value;
    }
    // Zero makes the equality check in `_relayoutTiles` fail, so the fresh tiles are always placed
    // into the new grid.
    m_columns = 0;
    column->addWidget(tilesHost);

    // Quick actions.
    auto* head = new QHBoxLayout;
    head->addWidget(text(QStringLiteral("Actions rapides"), "title", 18, 700, m_column));
    head->addStretch(1);
    auto* all = new QPushButton(QStringLiteral("Voir tout"), m_column);
    all->setObjectName(QStringLiteral("seeAllButton"));
    all->setProperty("variant", QStringLiteral("text"));
    connect(all, &QPushButton::clicked, this,
            [this] { m_navigator->navigate(ShellDestination::productList); });
    head->addWidget(all);
    column->addLayout(head);
    // Created without a parent; the scroll area takes it over through `setWidget`.
    m_actionsRow = new QWidget;
    auto* arow = new QHBoxLayout(m_actionsRow);
    arow->setContentsMargins(0, 0, 0, 4);
    arow->setSpacing(10);
    for (const Action& a : kQuickActions) {
        // Managers-only actions are left out entirely, not disabled, so the row shifts when the
        // permission changes.
        if (a.managersOnly && !m_mayManage) continue;
        auto* b = new QToolButton(m_actionsRow);
        b->setObjectName(QStringLiteral("quickAction"));
        const QString label = QString::fromUtf8(a.label);
        b->setFont(Fonts::text(12, 600));
        // The tile's padding is 4 px a side plus the border: a label wider than the rest
        // goes on two lines rather than lose its middle to an ellipsis.
        b->setText(onTwoLinesIfWider(label, QFontMetrics(b->font()), 112 - 12));
        b->setAccessibleName(label);
        b->setIcon(Icons::icon(QString::fromLatin1(a.icon), theme::rgb(theme::kPrimary), 28));
        b->setIconSize(QSize(28, 28));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFixedSize(112, 84);
        b->setCursor(Qt::PointingHandCursor);
        const ShellDestination to = a.to;
        connect(b, &QToolButton::clicked, this, [this, to] { m_navigator->navigate(to); });
        arow->addWidget(b);
    }
    arow->addStretch(1);
    auto* actionsScroll = new QScrollArea(m_column);
    actionsScroll->setWidgetResizable(true);
    actionsScroll->setFrameShape(QFrame::NoFrame);
    actionsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    actionsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    actionsScroll->setWidget(m_actionsRow);
    // 102 px is the 84 px buttons plus the row's 4 px bottom margin plus 14 px more, which leaves
    // space for the horizontal bar shown when the buttons overflow.
    actionsScroll->setFixedHeight(102);
    column->addWidget(actionsScroll);

    // Recent sales.
    column->addWidget(text(QStringLiteral("Activités récentes"), "title", 18, 700, m_column));
    // Holds only recent-sale cards or the placeholder; `_fillRecent` empties and refills it.
    m_recent = new QVBoxLayout;
    m_recent->setSpacing(8);
    column->addLayout(m_recent);
    // Keeps the sections at the top when the page is taller than its content.
    column->addStretch(1);

    // Added as item 0 of the outer layout, which is the item the next `_build` removes.
    layout()->addWidget(pageScroll(content, this));
    _relayoutTiles();
    // Every rebuild fetches again, since the new value labels start at their placeholder text.
    reload();
}

void HomeOverview::_relayoutTiles() {
    // The room is this screen's own: the window minus the sidebar, less the insets.
    const double window = WindowLayout::widthOf(this);
    // Room is this widget's width less the padding on both sides, capped at the column's maximum
    // width.
    const double room = std::min(width() - 2 * Responsive::pagePadding(window),
                                 Responsive::contentMaxWidth(window));
    const int columns =
        Responsive::columnsThatFit(Responsive::homeStatsColumns(window), room, kMinTileWidth);
    // Equal counts leave the grid untouched, so ordinary resizes do not reshuffle the tiles.
    if (columns == m_columns) return;
    m_columns = columns;
    for (QWidget* t : m_tiles) m_tilesGrid->removeWidget(t);
    // Fills row by row: with three columns, index 4 ("Ventes du jour") lands in row 1, column 1.
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tilesGrid->addWidget(m_tiles[i], i / columns, i % columns);
    // Columns past the current count get no stretch, so emptied columns take no width.
    for (int c = 0; c < 4; ++c) m_tilesGrid->setColumnStretch(c, c < columns ? 1 : 0);
}

// The task is discarded; the coroutine runs on by itself and checks on resumption whether it still
// matters.
void HomeOverview::reload() {
    (void)_load();
}

QCoro::Task<void> HomeOverview::_load() {
    // The guard becomes null if the widget is deleted while a request is pending.
    QPointer<HomeOverview> self(this);
    // Each load takes a new number; a load that resumes and finds a higher number was superseded,
    // for example the first of two quick reloads stops after its first answer.
    const int generation = ++m_loadGeneration;
    // A local copy keeps the backend alive in the coroutine frame even if the widget goes away
    // meanwhile.
    std::shared_ptr<HomeOverviewBackend> backend = m_backend;
    // Until the answers come, the older figures and rows would pass for current ones.
    for (QLabel* v : m_values) v->setText(QStringLiteral("--"));
    _fillRecent(std::nullopt);
    std::optional<DashboardStats> stats;
    try {
        // A failure leaves `stats` empty, and the tiles then show "--".
        stats = co_await backend->loadStats();
    } catch (...) {
        qCWarning(lcApp).noquote() << "figures unreadable:" << errorText(std::current_exception());
    }
    // Gone with its shell: the services behind the backend may be gone too.
    if (!self || generation != m_loadGeneration) co_return;
    std::optional<std::vector<Sale>> sales;
    try {
        // Asks for the four newest sales, the count the page shows.
        sales = co_await backend->recentSales(4);
    } catch (...) {
        qCWarning(lcApp).noquote()
            << "recent sales unreadable:" << errorText(std::current_exception());
    }
    if (!self || generation != m_loadGeneration) co_return;
    // Figures and rows are written only after both answers are in, so they appear together.
    if (stats) {
        const DashboardStats& s = *stats;
        const QStringList values = {QString::number(s.productCount),  homeMoney(s.monthSales),
                                    QString::number(s.supplierCount), homeMoney(s.stockValue),
                                    homeMoney(s.todaySales),          homeMoney(s.clientCredit)};
        for (int i = 0; i < m_values.size(); ++i) m_values[i]->setText(values[i]);
    } else {
        for (QLabel* v : m_values) v->setText(QStringLiteral("--"));
    }
    _fillRecent(sales);
}

// Empties the list, then adds one card per sale; both no answer (loading or failure) and an empty
// answer show the "no recent activity" card.
void HomeOverview::_fillRecent(const std::optional<std::vector<Sale>>& sales) {
    while (QLayoutItem* item = m_recent->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!sales || sales->empty()) {
        auto* card = new Card(m_column);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 14, 16, 14);
        row->addWidget(
            Icons::label(QStringLiteral("info_outline"), 22, theme::rgb(theme::kTextMuted), card));
        auto* t = text(QStringLiteral("Aucune activité récente."), "muted", 14, 500, card);
        t->setObjectName(QStringLiteral("noRecentActivity"));
        row->addWidget(t, 1);
        m_recent->addWidget(card);
        return;
    }
    for (const Sale& sale : *sales) {
        // Only the exact type "CREDIT" counts as credit; any other value is shown as a cash sale,
        // in green.
        const bool credit = sale.type == QLatin1String("CREDIT");
        const QColor accent = credit ? QColor(0xEA580C) : QColor(0x16A34A);
        auto* card = new Card(m_column);
        card->setObjectName(QStringLiteral("recentSale"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 16, 10);
        row->setSpacing(12);
        row->addWidget(Icons::label(
            credit ? QStringLiteral("schedule") : QStringLiteral("payments"), 24, accent, card));
        auto* tc = new QVBoxLayout;
        tc->setSpacing(0);
        const QString label =
            credit ? QStringLiteral("Vente crédit") : QStringLiteral("Vente comptant");
        tc->addWidget(text(label, "title", 14, 600, card));
        const QString date = homeDate(sale.date);
        tc->addWidget(text(date, "muted", 12, 400, card));
        row->addLayout(tc, 1);
        // Amounts in this list use `wholeGourdes`, not the tiles' `homeMoney` format.
        auto* amount = new QLabel(wholeGourdes(sale.total), card);
        amount->setFont(Fonts::text(16, 800));
        QPalette pal = amount->palette();
        pal.setColor(QPalette::WindowText, accent);  // the credit/cash accent
        amount->setPalette(pal);
        row->addWidget(amount);
        // Stored as "label|date|amount" for `recentRows`.
        card->setProperty("recentRow", label + QLatin1Char('|') + date + QLatin1Char('|') +
                                           wholeGourdes(sale.total));
        m_recent->addWidget(card);
    }
}

// A changed permission needs a full rebuild to add or drop managers-only actions, and that rebuild
// reloads; otherwise each show only reloads the figures.
void HomeOverview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const bool may = m_navigator && m_navigator->mayManageProducts();
    if (may != m_mayManage)
        _build();
    else
        reload();
}

void HomeOverview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The maximum width follows the window's width; the pointer is checked because a resize may
    // arrive before the first build.
    if (m_column)
        m_column->setMaximumWidth(int(Responsive::contentMaxWidth(WindowLayout::widthOf(this))));
    _relayoutTiles();
}

// ---- shortcuts ----

ShortcutsView::ShortcutsView(ShellNavigator* navigator, QWidget* parent)
    : QWidget(parent), m_navigator(navigator) {
    setObjectName(QStringLiteral("shortcutsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(20, 20, 20, 20);
    // As wide as the content width allows, in the middle of wider windows.
    m_column = new QWidget(content);
    m_column->setObjectName(QStringLiteral("shortcutsColumn"));
    centre->addStretch(1);
    // Stretch 1000 against 1 on each side gives the column nearly all spare room up to its maximum
    // width, after which the side stretches centre it.
    centre->addWidget(m_column, 1000);
    centre->addStretch(1);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(text(QStringLiteral("Raccourcis"), "title", 24, 800, m_column));
    column->addWidget(text(QStringLiteral("Accès rapide"), "muted", 14, 500, m_column));
    column->addSpacing(12);
    m_gridHost = new QWidget(m_column);
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(12);
    column->addWidget(m_gridHost);
    column->addStretch(1);
    outer->addWidget(pageScroll(content, this));
    refresh();
}

QStringList ShortcutsView::labels() const {
    QStringList out;
    // The cast holds because `refresh` is the only place cards are added and it adds only tool
    // buttons.
    for (QWidget* c : m_cards) out << static_cast<QToolButton*>(c)->text();
    return out;
}

void ShortcutsView::refresh() {
    // The permission is read again on each refresh; `showEvent` compares against this value.
    m_mayManage = m_navigator && m_navigator->mayManageProducts();
    // Old cards are deleted before the filtered set is built from `kShortcuts`.
    for (QWidget* c : m_cards) delete c;
    m_cards.clear();
    for (const Action& a : kShortcuts) {
        if (a.managersOnly && !m_mayManage) continue;
        auto* b = new QToolButton(m_gridHost);
        b->setObjectName(QStringLiteral("shortcutCard"));
        b->setText(QString::fromUtf8(a.label));
        b->setIcon(Icons::icon(QString::fromLatin1(a.icon), theme::rgb(theme::kPrimary), 32));
        b->setIconSize(QSize(32, 32));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setFixedHeight(104);
        b->setFont(Fonts::text(13, 600));
        b->setCursor(Qt::PointingHandCursor);
        const ShellDestination to = a.to;
        connect(b, &QToolButton::clicked, this, [this, to] { m_navigator->navigate(to); });
        m_cards << b;
    }
    // Zero forces `_layout` to place the fresh cards even when the column count is unchanged.
    m_columns = 0;
    _layout();
}

void ShortcutsView::_layout() {
    // 40 is the 20 px centre margin on each side; the room is capped at the column's maximum
    // width.
    const int columns = Responsive::columnsThatFit(
        Responsive::shortcutsColumns(WindowLayout::widthOf(this)),
        std::min(width() - 40, m_column->maximumWidth()), kMinShortcutWidth);
    if (columns == m_columns) return;
    m_columns = columns;
    for (QWidget* c : m_cards) m_grid->removeWidget(c);
    for (int i = 0; i < m_cards.size(); ++i)
        m_grid->addWidget(m_cards[i], i / columns, i % columns);
    // Only the columns in use stretch, so cards share the width evenly.
    for (int c = 0; c < 6; ++c) m_grid->setColumnStretch(c, c < columns ? 1 : 0);
}

void ShortcutsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Unlike the overview there is no data to reload, so only a permission change rebuilds the
    // cards.
    if ((m_navigator && m_navigator->mayManageProducts()) != m_mayManage) refresh();
}

void ShortcutsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the column's cap in step with the window before the column count is worked out from
    // it.
    m_column->setMaximumWidth(int(Responsive::contentMaxWidth(WindowLayout::widthOf(this))));
    _layout();
}

}  // namespace zivora
