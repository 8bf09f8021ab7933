/*
 * Builds the product list page: a header row with add and import buttons above a stacked set of
 * pages for loading, a message (error or empty) and the list itself. Products load from
 * StockBackend into ProductTableModel and are seen through ProductFilterProxy, which feeds both a
 * table view and a folding list view; _applyLayout picks one of the two by available width. Each
 * load is guarded by a generation counter and by QPointer checks after each await. Reloads happen
 * on F5, on later shows and after each successful edit or stock change. The manager right, read
 * once at start, decides whether add, import and per-product actions appear.
 */
#include "modules/stock/product_list_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/responsive.h"
#include "core/role_permissions.h"
#include "modules/stock/product_delegates.h"
#include "modules/stock/product_rules.h"
#include "modules/stock/product_table_model.h"
#include "modules/stock/shop_dialog.h"
#include "modules/stock/shop_format.h"
#include "shared_ui/async_action.h"
#include "shared_ui/card.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/page_states.h"
#include "shared_ui/theme.h"
#include "shared_ui/window_layout.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace zivora {

namespace {

// Styled through the "variant" property, which a stylesheet can match; the object name lets other
// code find the label.
QLabel* chip(QWidget* parent, const QString& name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFont(Fonts::text(13, 600));
    l->setProperty("variant", QStringLiteral("chip"));
    return l;
}

}  // namespace

ProductListScreen::ProductListScreen(std::shared_ptr<StockBackend> backend,
                                     std::function<void()> openAddProduct, bool pushed,
                                     QWidget* parent)
    : QWidget(parent),
      m_backend(std::move(backend)),
      m_openAddProduct(std::move(openAddProduct)),
      m_pushed(pushed) {
    setObjectName(QStringLiteral("productListScreen"));
    // Both views share this one proxy, so the search filters the table and the folding rows alike.
    m_model = new ProductTableModel(this);
    m_proxy = new ProductFilterProxy(this);
    m_proxy->setSourceModel(m_model);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(this);
    shop::addCentredColumn(outer, m_column);
    auto* column = new QVBoxLayout(m_column);
    column->setSpacing(14);
    column->addLayout(_buildHeader());
    _buildContent();
    column->addWidget(m_pages, 1);

    // F5 goes through reload(), which does nothing until the manager right has been read.
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, &ProductListScreen::reload);
    _applyLayout();
    WindowLayout::follow(this, [this] { _applyLayout(); });
    // The loading page shows at once; _start is then launched as a detached coroutine and its Task
    // is discarded.
    _setState(State::loading);
    (void)_start();
}

ProductListScreen::~ProductListScreen() = default;

QHBoxLayout* ProductListScreen::_buildHeader() {
    auto* row = new QHBoxLayout;
    m_title = makeScreenTitle(QStringLiteral("Produits"), m_pushed, m_column);
    row->addWidget(m_title);
    row->addStretch(1);
    m_addButton = new QPushButton(m_column);
    m_addButton->setObjectName(QStringLiteral("addProductButton"));
    m_addButton->setIcon(Icons::icon(QStringLiteral("add"), Qt::white, 20));
    m_addButton->setCursor(Qt::PointingHandCursor);
    // Hidden until _applyLayout knows the user is a manager.
    m_addButton->hide();
    // The callback may be empty, so it is tested before each call; the import buttons do the same.
    connect(m_addButton, &QPushButton::clicked, this, [this] {
        if (m_openAddProduct) m_openAddProduct();
    });
    m_importButton = new QPushButton(m_column);
    m_importButton->setObjectName(QStringLiteral("importProductsButton"));
    m_importButton->setProperty("variant", QStringLiteral("outline"));
    m_importButton->setIcon(
        Icons::icon(QStringLiteral("upload_file"), theme::rgb(theme::kPrimary), 20));
    m_importButton->setToolTip(QStringLiteral("Importer des produits"));
    m_importButton->setCursor(Qt::PointingHandCursor);
    m_importButton->hide();
    connect(m_importButton, &QPushButton::clicked, this, [this] {
        if (m_openImport) m_openImport();
    });
    row->addWidget(m_importButton);
    row->addWidget(m_addButton);
    return row;
}

void ProductListScreen::_buildContent() {
    m_pages = new QStackedWidget(m_column);

    // Page order does not matter: _setState picks pages with setCurrentWidget, not by index.
    m_loadingPage = makeLoadingPage(m_pages, LoadingPlacement::centred);
    m_pages->addWidget(m_loadingPage);

    m_messagePage = new QWidget(m_pages);
    auto* message = new QVBoxLayout(m_messagePage);
    message->addStretch(1);
    m_stateText = new QLabel(m_messagePage);
    m_stateText->setObjectName(QStringLiteral("stateText"));
    m_stateText->setFont(Fonts::text(16, 600));
    m_stateText->setProperty("tone", QStringLiteral("muted"));
    m_stateText->setAlignment(Qt::AlignCenter);
    m_stateText->setWordWrap(true);
    message->addWidget(m_stateText);
    m_emptyAdd = new QPushButton(QStringLiteral("Ajouter un produit"), m_messagePage);
    m_emptyAdd->setObjectName(QStringLiteral("emptyAddButton"));
    m_emptyAdd->hide();
    connect(m_emptyAdd, &QPushButton::clicked, this, [this] {
        if (m_openAddProduct) m_openAddProduct();
    });
    message->addWidget(m_emptyAdd, 0, Qt::AlignHCenter);
    m_emptyImport = new QPushButton(QStringLiteral("Importer des produits"), m_messagePage);
    m_emptyImport->setObjectName(QStringLiteral("emptyImportButton"));
    m_emptyImport->setProperty("variant", QStringLiteral("outline"));
    m_emptyImport->hide();
    connect(m_emptyImport, &QPushButton::clicked, this, [this] {
        if (m_openImport) m_openImport();
    });
    message->addWidget(m_emptyImport, 0, Qt::AlignHCenter);
    message->addStretch(2);
    m_pages->addWidget(m_messagePage);

    m_listPage = new QWidget(m_pages);
    auto* list = new QVBoxLayout(m_listPage);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(12);
    auto* header = new Card(m_listPage);
    header->setObjectName(QStringLiteral("catalogueCard"));
    auto* hc = new QVBoxLayout(header);
    hc->setContentsMargins(18, 16, 18, 16);
    hc->setSpacing(10);
    m_heading = new QLabel(header);
    m_heading->setFont(Fonts::text(17, 700));
    m_heading->setProperty("tone", QStringLiteral("title"));
    hc->addWidget(m_heading);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    m_countChip = chip(header, QStringLiteral("countChip"));
    m_stockChip = chip(header, QStringLiteral("stockChip"));
    chips->addWidget(m_countChip);
    chips->addWidget(m_stockChip);
    chips->addStretch(1);
    hc->addLayout(chips);
    m_refusalText = new QLabel(header);
    m_refusalText->setObjectName(QStringLiteral("syncRefusalText"));
    m_refusalText->setFont(Fonts::text(13, 600));
    m_refusalText->setProperty("tone", QStringLiteral("error"));
    m_refusalText->setWordWrap(true);
    // The service's words, never read as markup.
    m_refusalText->setTextFormat(Qt::PlainText);
    m_refusalText->hide();
    hc->addWidget(m_refusalText);
    m_search =
        shop::filledField(header, QStringLiteral("productSearch"),
                          QStringLiteral("Rechercher un produit..."), QStringLiteral("search"));
    m_search->setToolTip(QString());
    m_search->setClearButtonEnabled(true);
    // Every keystroke refilters the proxy and refreshes the totals through _onSearch.
    connect(m_search, &QLineEdit::textChanged, this, &ProductListScreen::_onSearch);
    hc->addWidget(m_search);
    list->addWidget(header);

    m_views = new QStackedWidget(m_listPage);
    // Shown in place of both views when the proxy has no rows; see _applyLayout.
    m_noMatch = new QLabel(QStringLiteral("Aucun produit pour cette recherche."), m_views);
    m_noMatch->setObjectName(QStringLiteral("noMatchText"));
    m_noMatch->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_noMatch->setContentsMargins(0, 24, 0, 0);
    m_noMatch->setFont(Fonts::text(15, 600));
    m_noMatch->setProperty("tone", QStringLiteral("muted"));
    m_views->addWidget(m_noMatch);

    m_table = new QTableView(m_views);
    m_table->setObjectName(QStringLiteral("productTable"));
    m_table->setModel(m_proxy);
    m_tableDelegate = new ProductTableDelegate(m_table);
    m_table->setItemDelegate(m_tableDelegate);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setMouseTracking(true);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(52);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* h = m_table->horizontalHeader();
    h->setMinimumSectionSize(80);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->setHighlightSections(false);
    h->setFont(Fonts::text(12, 700));
    // Fixed widths: measuring 10,000 rows to size columns would stall the first paint.
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setSectionResizeMode(ProductTableModel::cName, QHeaderView::Stretch);
    // Indexed by column number. The loop starts at column 1, and kColumnCount must be at most
    // eight to stay inside this array.
    const int widths[] = {240, 90, 100, 120, 110, 110, 150, 90};
    for (int c = 1; c < ProductTableModel::kColumnCount; ++c) h->resizeSection(c, widths[c]);
    m_table->setMinimumWidth(0);
    // Both delegates report the row of a proxy index, and actionsMenu reads the product back
    // through the same proxy.
    connect(
        m_tableDelegate, &ProductTableDelegate::actionsRequested, this,
        [this](const QModelIndex& index, const QPoint& pos) { _showActions(index.row(), pos); });
    m_views->addWidget(m_table);

    m_rows = new QListView(m_views);
    m_rows->setObjectName(QStringLiteral("productRows"));
    m_rows->setModel(m_proxy);
    m_rowDelegate = new FoldingProductRowDelegate(m_rows);
    m_rows->setItemDelegate(m_rowDelegate);
    m_rows->setSelectionMode(QAbstractItemView::NoSelection);
    m_rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_rows->setFocusPolicy(Qt::NoFocus);
    m_rows->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(
        m_rowDelegate, &FoldingProductRowDelegate::actionsRequested, this,
        [this](const QModelIndex& index, const QPoint& pos) { _showActions(index.row(), pos); });
    // Rows change height when they unfold; the view must measure them again.
    connect(m_rowDelegate, &FoldingProductRowDelegate::expansionChanged, m_rows,
            [this](const QModelIndex&) { m_rows->doItemsLayout(); });
    m_views->addWidget(m_rows);
    list->addWidget(m_views, 1);
    m_pages->addWidget(m_listPage);
}

// Whether the import buttons appear depends on this callback, so the empty-page button is updated
// here and the header button through _applyLayout.
void ProductListScreen::setOpenImport(std::function<void()> openImport) {
    m_openImport = std::move(openImport);
    m_emptyImport->setVisible(m_state == State::empty && m_manager && m_openImport);
    _applyLayout();
}

bool ProductListScreen::showsTable() const {
    return m_views->currentWidget() == m_table;
}

void ProductListScreen::_applyLayout() {
    // Runs on every resize, window-layout change, state change and import setup.
    const double w = WindowLayout::widthOf(this);
    m_desktop = Responsive::isDesktop(w);
    const int pad = static_cast<int>(Responsive::pagePadding(w));
    m_column->layout()->setContentsMargins(pad, pad, pad, pad);
    // Desktop uses the whole width; narrower layouts centre a limited column.
    m_column->setMaximumWidth(m_desktop ? QWIDGETSIZE_MAX
                                        : static_cast<int>(Responsive::contentMaxWidth(w)));
    m_addButton->setText(m_desktop ? QStringLiteral("Ajouter produit") : QStringLiteral("Ajouter"));
    m_heading->setText(m_desktop ? QStringLiteral("Catalogue produits")
                                 : QStringLiteral("Liste des produits"));
    m_addButton->setVisible(m_manager);
    m_importButton->setText(m_desktop ? QStringLiteral("Importer des produits")
                                      : QStringLiteral("Importer"));
    m_importButton->setVisible(m_manager && m_openImport);
    // Non-managers lose the actions column in the table and the actions button in the folding
    // rows.
    m_table->setColumnHidden(ProductTableModel::cActions, !m_manager);
    m_rowDelegate->setShowActions(m_manager);

    if (m_proxy->rowCount() == 0) {
        m_views->setCurrentWidget(m_noMatch);
    } else {
        // Uses the column's real content width. Example: width 900, maximum 720 and padding 16
        // give 720 - 32 = 688, which is compared with ProductRules::kTableMinWidth. On desktop the
        // maximum is unlimited, so the widget width decides.
        const int available = std::min(width(), m_column->maximumWidth()) - 2 * pad;
        m_views->setCurrentWidget(available >= ProductRules::kTableMinWidth
                                      ? static_cast<QWidget*>(m_table)
                                      : static_cast<QWidget*>(m_rows));
    }
}

void ProductListScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _applyLayout();
}

void ProductListScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming back from the add form (or another page) shows what changed meanwhile.
    if (m_shownOnce && m_started && m_state != State::loading) reload();
    // Set after the check, so the first show never reloads; the constructor's load covers it. A
    // show during loading or before the role is known does nothing.
    m_shownOnce = true;
}

// error and empty share the message page with its text. noMatch and list share the list page,
// where _applyLayout then shows the no-match label or a view according to the proxy's row count.
void ProductListScreen::_setState(State state, const QString& text) {
    m_state = state;
    switch (state) {
        case State::loading:
            m_pages->setCurrentWidget(m_loadingPage);
            break;
        case State::error:
        case State::empty:
            m_stateText->setText(text);
            // The add and import shortcuts appear only on the empty page, and only for managers.
            m_emptyAdd->setVisible(state == State::empty && m_manager);
            m_emptyImport->setVisible(state == State::empty && m_manager && m_openImport);
            m_pages->setCurrentWidget(m_messagePage);
            break;
        case State::noMatch:
        case State::list:
            m_pages->setCurrentWidget(m_listPage);
            break;
    }
    _applyLayout();
}

void ProductListScreen::_refreshTotals() {
    // Both figures come from the proxy and are recomputed after each load and each search change.
    m_countChip->setText(QString::number(m_proxy->listedCount()) + QStringLiteral(" produits"));
    m_stockChip->setText(QStringLiteral("Stock total: ") + QString::number(m_proxy->listedStock()));
}

void ProductListScreen::_onSearch(const QString& text) {
    m_proxy->setSearch(text);
    _refreshTotals();
    // Only moves between list and noMatch, so typing during loading, error or empty never reveals
    // the list page.
    if (m_state == State::list || m_state == State::noMatch)
        _setState(m_proxy->rowCount() == 0 ? State::noMatch : State::list);
}

QCoro::Task<void> ProductListScreen::_start() {
    // The screen may be destroyed while awaiting; self then becomes null and no member is touched.
    QPointer<ProductListScreen> self(this);
    const bool mayManage = co_await shop::readManagerRight(m_backend->getRole());
    if (!self) co_return;
    m_manager = mayManage;
    // Set before the first load, so reload() and showEvent act from here on.
    m_started = true;
    co_await _load();
}

void ProductListScreen::reload() {
    // Ignored until _start has read the manager right. The Task is discarded because the load
    // reports through the page state.
    if (!m_started) return;
    (void)_load();
}

QCoro::Task<void> ProductListScreen::_load() {
    QPointer<ProductListScreen> self(this);
    // Each call takes a new number. Example: reload A gets 4 and reload B gets 5; when A's results
    // arrive later, 4 != 5, so they are dropped and B's stay.
    const int generation = ++m_loadGeneration;
    _setState(State::loading);
    std::vector<Product> products;
    QHash<QString, QString> refusals;
    QString failure;
    // Both reads share one try, so a failure in either shows the error page and leaves the model
    // unchanged.
    try {
        products = co_await m_backend->listProducts();
        refusals = co_await m_backend->syncRefusals();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // A newer reload replaces this one.
    if (!self || generation != m_loadGeneration) co_return;
    if (!failure.isEmpty()) {
        _setState(State::error, QStringLiteral("Erreur: ") + failure);
        co_return;
    }
    // The model is filled before _showRefusals and _refreshTotals, which read it and the proxy.
    m_model->setProducts(std::move(products));
    m_model->setSyncRefusals(refusals);
    _showRefusals();
    _refreshTotals();
    // An empty catalogue gets the message page with its add and import buttons. Products hidden
    // only by the current search give the no-match state instead.
    if (m_model->count() == 0)
        _setState(State::empty, QStringLiteral("Aucun produit"));
    else
        _setState(m_proxy->rowCount() == 0 ? State::noMatch : State::list);
}

// Walks every model row, unfiltered, and names at most kRefusalsShown of them. Example: with a cap
// of 3 and 5 refused products, the label shows three named lines, one line for the 2 others and
// the closing advice. With no refusals the label is emptied and hidden.
void ProductListScreen::_showRefusals() {
    // Named as the products are now, in the list's order.
    QStringList lines;
    int refused = 0;
    for (int row = 0; row < m_model->count(); ++row) {
        const QString reason = m_model->syncRefusal(row);
        if (reason.isEmpty()) continue;
        if (++refused <= kRefusalsShown)
            lines << QStringLiteral("« %1 » n’est pas synchronisé : %2")
                         .arg(m_model->product(row).nom, reason);
    }
    if (refused > kRefusalsShown)
        lines << QStringLiteral("… et %1 autre(s) produit(s) refusé(s) par le service.")
                     .arg(refused - kRefusalsShown);
    if (refused > 0)
        lines << QStringLiteral("Modifiez-les : ils restent en attente d’envoi jusque-là.");
    m_refusalText->setText(lines.join(QLatin1Char('\n')));
    m_refusalText->setVisible(refused > 0);
}

QMenu* ProductListScreen::actionsMenu(int listedRow) {
    // Rows are proxy rows; an out-of-range row gives no menu.
    if (listedRow < 0 || listedRow >= m_proxy->rowCount()) return nullptr;
    // The product is copied into each action's lambda, so the menu still acts on it after a reload
    // changes the model.
    const Product product = m_proxy->productAt(listedRow);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("productActionsMenu"));
    // The menu deletes itself once closed, so menus from repeated clicks do not pile up under the
    // screen.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(Icons::icon(QStringLiteral("edit"), theme::rgb(theme::kText), 18),
                            QStringLiteral("Modifier produit")),
            &QAction::triggered, this, [this, product] { (void)_openEditProductDialog(product); });
    connect(menu->addAction(Icons::icon(QStringLiteral("add_circle"), theme::rgb(theme::kText), 18),
                            QStringLiteral("Augmenter stock")),
            &QAction::triggered, this,
            [this, product] { (void)_openAdjustStockDialog(product, true); });
    connect(
        menu->addAction(Icons::icon(QStringLiteral("remove_circle"), theme::rgb(theme::kText), 18),
                        QStringLiteral("Diminuer stock")),
        &QAction::triggered, this,
        [this, product] { (void)_openAdjustStockDialog(product, false); });
    return menu;
}

void ProductListScreen::_showActions(int proxyRow, const QPoint& globalPos) {
    // Non-managers get no menu even when the actions area is clicked.
    if (!m_manager) return;
    if (QMenu* menu = actionsMenu(proxyRow)) menu->popup(globalPos);
}

// Not coroutines: the values are copied here, outside any awaiting frame.
QCoro::Task<bool> ProductListScreen::_update(const QString& id, const ProductRules::EditValues& v) {
    // Only the backend pointer and plain values enter the lambdas; this is not captured, so the
    // backend call itself does not reach into the screen.
    auto backend = m_backend;
    return runScreenAction(this, QStringLiteral("Erreur: "), [backend, id, v] {
        return shop::runNow([=] {
            backend->updateProduct(id, v.name, v.prixAchat, v.prixVente, v.unite, v.prixPar3,
                                   v.prixPar12, v.codeBarre);
        });
    });
}

QCoro::Task<bool> ProductListScreen::_adjust(const QString& id, qint64 quantity, bool isEntry) {
    auto backend = m_backend;
    return runScreenAction(this, QStringLiteral("Erreur: "), [backend, id, quantity, isEntry] {
        return shop::runNow([=] { backend->adjustProductStock(id, quantity, isEntry); });
    });
}

QCoro::Task<void> ProductListScreen::_openEditProductDialog(Product product) {
    QPointer<ProductListScreen> self(this);
    // Checked here as well as in _showActions because actionsMenu is public and does no check of
    // its own.
    if (!m_manager) {
        MessageBar::show(this, QStringLiteral("Action reservee a un administrateur."));
        co_return;
    }
    auto* dialog =
        new ShopFormDialog(this, QStringLiteral("Modifier produit"),
                           QStringLiteral("editProductDialog"), QStringLiteral("Enregistrer"));
    // An absent optional price shows as an empty field rather than 0.
    const auto optionalText = [](const std::optional<double>& v) {
        return v ? shop::exactNumberText(*v) : QString();
    };
    dialog->addField(QStringLiteral("editName"), QStringLiteral("Nom"), product.nom);
    dialog->addField(QStringLiteral("editPrixAchat"), QStringLiteral("Prix achat (HTG)"),
                     shop::exactNumberText(product.prixAchat), true);
    dialog->addField(QStringLiteral("editPrixVente"), QStringLiteral("Prix vente unitaire (HTG)"),
                     shop::exactNumberText(product.prixVente), true);
    dialog->addField(QStringLiteral("editUnite"), QStringLiteral("Unite (optionnel)"),
                     product.unite.value_or(QString()));
    dialog->addField(QStringLiteral("editPrixPar3"), QStringLiteral("Prix par 3 (optionnel, HTG)"),
                     optionalText(product.prixPar3), true);
    dialog->addField(QStringLiteral("editPrixPar12"),
                     QStringLiteral("Prix par douzaine (optionnel, HTG)"),
                     optionalText(product.prixPar12), true);
    dialog->addField(QStringLiteral("editCodeBarre"), QStringLiteral("Code-barres (optionnel)"),
                     product.codeBarre.value_or(QString()));
    const auto texts = co_await ShopFormDialog::ask(dialog);
    // Texts come back in addField order: name, purchase price, sale price, unit, price per 3,
    // price per dozen, barcode. An empty result or any other count stops here.
    if (!self || !texts || texts->size() != 7) co_return;
    const auto v = ProductRules::readEdit((*texts)[0], (*texts)[1], (*texts)[2], (*texts)[3],
                                          (*texts)[4], (*texts)[5], (*texts)[6]);
    const bool ok = co_await _update(product.id, v);
    if (!self || !ok) co_return;
    // After a successful update the backend is asked to sync, a message confirms it, and the list
    // reloads to show the new values.
    m_backend->requestSync();
    MessageBar::show(this, QStringLiteral("Produit mis a jour."));
    reload();
}

QCoro::Task<void> ProductListScreen::_openAdjustStockDialog(Product product, bool isEntry) {
    QPointer<ProductListScreen> self(this);
    if (!m_manager) {
        MessageBar::show(this, QStringLiteral("Action reservee a un administrateur."));
        co_return;
    }
    const QString title =
        isEntry ? QStringLiteral("Augmenter stock") : QStringLiteral("Diminuer stock");
    auto* dialog = new ShopFormDialog(this, title, QStringLiteral("adjustStockDialog"),
                                      QStringLiteral("Valider"));
    dialog->addText(product.nom);
    dialog->addField(QStringLiteral("stockQuantity"), QStringLiteral("Quantite"),
                     QStringLiteral("1"), true);
    // Only a decrease asks for a reason, so texts holds one entry for an increase and two for a
    // decrease.
    if (!isEntry)
        dialog->addField(QStringLiteral("stockReason"), QStringLiteral("Motif (ex: defectueux)"),
                         QString());
    const auto texts = co_await ShopFormDialog::ask(dialog);
    if (!self || !texts || texts->isEmpty()) co_return;
    const auto quantity = shop::readWhole(texts->at(0));
    // An unreadable, zero or negative quantity ends here without a message; for "5" the adjustment
    // uses q = 5.
    if (!quantity || *quantity <= 0) co_return;
    const QString reason = texts->size() > 1 ? texts->at(1) : QString();
    const qint64 q = *quantity;
    const bool ok = co_await _adjust(product.id, q, isEntry);
    if (!self || !ok) co_return;
    m_backend->requestSync();
    // The message is built from the direction, the quantity and the reason, which is empty for an
    // increase.
    MessageBar::show(this, ProductRules::stockMessage(isEntry, q, reason));
    reload();
}

}  // namespace zivora
