/*
 * Shows the sale screen on top of a SaleDraft. It builds either a three-panel desktop layout
 * (product tiles, cart, payment) or a single mobile card, and throws the content away and builds
 * it again when the window crosses a layout threshold. Widgets only pass user actions to the draft
 * and then call _refreshCart or _refreshFigures, which redraw every figure from the draft; the
 * payment fields are rebuilt on their own whenever their shape changes. Submitting asks the draft
 * for a SaleSubmission, checks the client's credit limit, records through the backend, reloads
 * stock, syncs, offers the ticket and may open the cash drawer.
 */
#include "modules/ventes/sale_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/responsive.h"
#include "modules/ventes/cart_lines_view.h"
#include "modules/ventes/print_ticket_dialog.h"
#include "modules/ventes/product_catalog_model.h"
#include "modules/ventes/sale_dialogs.h"
#include "services/cash_drawer.h"
#include "shared_ui/async_action.h"
#include "shared_ui/card.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/scan_listener.h"
#include "shared_ui/style_sheet.h"
#include "shared_ui/theme.h"
#include "shared_ui/toggle_switch.h"
#include "shared_ui/window_layout.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zivora {

namespace {

// The "tone" property is the one theme::setStyleProperty later switches between ok and warn on the
// change and sum labels.
QLabel* label(const QString& text, const char* tone, int px, int weight, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty("tone", QString::fromLatin1(tone));
    l->setFont(Fonts::text(px, weight));
    return l;
}

QString gourdes(double amount) {
    return wholeGourdes(amount) + QStringLiteral(" HTG");
}

// Items carry the method code as their data. A current code missing from the list makes findData
// return -1, which max turns into the first item.
void fillMethods(QComboBox* box, const QString& current) {
    for (const auto& [code, text] : SalePaymentMethods::labels()) box->addItem(text, code);
    box->setCurrentIndex(std::max(0, box->findData(current)));
}

// Narrower than this, a tile's name and price no longer fit: one column fewer.
constexpr int kMinTileWidth = 140;
// The cart's width in _fitPanels whenever the shared room can spare it.
constexpr int kMinCartWidth = 280;

// A vertical scroll area whose content takes the full width.
QScrollArea* verticalScroll(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

}  // namespace

SaleScreen::SaleScreen(std::shared_ptr<SaleBackend> backend, bool asShellPage,
                       std::function<void()> openPrinterSettings, QWidget* parent)
    : QWidget(parent),
      m_backend(std::move(backend)),
      m_openPrinterSettings(std::move(openPrinterSettings)),
      m_asShellPage(asShellPage) {
    // Styled background so the stylesheet can paint the screen by its object name.
    setObjectName(QStringLiteral("saleScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    m_catalog = new ProductCatalogModel(this);
    auto* outer = new QVBoxLayout(this);
    m_outer = outer;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The title bar exists only as a shell page, so m_title stays null otherwise and _build checks
    // it.
    if (m_asShellPage) {
        auto* bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("screenTitleBar"));
        bar->setAttribute(Qt::WA_StyledBackground, true);
        bar->setFixedHeight(56);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(24, 0, 24, 0);
        m_title = label(QString(), "title", 20, 700, bar);
        m_title->setObjectName(QStringLiteral("saleTitle"));
        row->addWidget(m_title);
        outer->addWidget(bar);
    }
    m_body = new QStackedWidget(this);
    outer->addWidget(m_body, 1);
    // The placeholder is always index 0 of the stack; _build returns to it while the catalogue is
    // empty.
    auto* empty = label(QStringLiteral("Ajoutez d abord un produit."), "muted", 16, 500, m_body);
    empty->setObjectName(QStringLiteral("noProductText"));
    empty->setAlignment(Qt::AlignCenter);
    m_body->addWidget(empty);

    // Ctrl with either Enter key, or F12, submits. The context keeps the shortcuts to when focus
    // is inside this screen.
    auto* submitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    auto* submitKey2 = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    auto* submitKey3 = new QShortcut(QKeySequence(Qt::Key_F12), this);
    for (QShortcut* s : {submitKey, submitKey2, submitKey3}) {
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, [this] {
            // The m_submitting check stops a second press while a submission is still awaiting.
            if (!m_submitting) (void)_submit();
        });
    }

    m_scanner = new ScanListener(this);
    connect(m_scanner, &ScanListener::scanned, this, &SaleScreen::addScannedCode);

    // The draft owns the catalogue; the tile model gets the draft's vector, so both show the same
    // read.
    m_draft.setProducts(m_backend->listProducts());
    m_clients = m_backend->listClients();
    m_catalog->setProducts(m_draft.products());
    m_desktop = WindowLayout::isDesktop(this);
    m_wide = WindowLayout::isWideDesktop(this);
    _build();
    // Set only after the first build, so resizeEvent leaves the tile grid alone until the widgets
    // exist.
    m_built = true;
    WindowLayout::follow(this, [this] {
        const bool desktop = WindowLayout::isDesktop(this);
        const bool wide = WindowLayout::isWideDesktop(this);
        // Only a change of layout class rebuilds, not every resize; cart and payment survive
        // because they live in the draft.
        if (desktop == m_desktop && wide == m_wide) return;
        m_desktop = desktop;
        m_wide = wide;
        _build();
    });
}

SaleScreen::~SaleScreen() = default;

void SaleScreen::reloadProducts() {
    m_draft.setProducts(m_backend->listProducts());
    m_catalog->setProducts(m_draft.products());
    // While the placeholder shows there is no content, so the first products trigger a full build.
    // Otherwise the draft has already refreshed the cart lines' product copies and only the view
    // needs redrawing.
    if (!m_content && !m_draft.products().empty()) {
        _build();
        return;
    }
    _refreshCart();
}

void SaleScreen::reloadClients() {
    m_clients = m_backend->listClients();
    // The client box exists only in credit mode, so only then are the fields rebuilt with the new
    // list.
    if (m_draft.isCredit()) _rebuildSaleTypeFields();
}

void SaleScreen::addTopStrip(QWidget* strip) {
    // Inserted just above the stack, so it sits below the title bar when there is one.
    m_outer->insertWidget(m_outer->indexOf(m_body), strip);
}

void SaleScreen::setStandIn(QWidget* page) {
    if (page == m_standIn) return;
    m_standIn = page;
    if (page) {
        if (m_body->indexOf(page) < 0) m_body->addWidget(page);
        m_body->setCurrentWidget(page);
        return;
    }
    _build();  // the sale as it stands now (products may have come meanwhile)
}

void SaleScreen::_build() {
    if (m_title)
        m_title->setText(m_desktop ? QStringLiteral("Point de vente") : QStringLiteral("Vente"));
    if (m_content) {
        // deleteLater lets any handler still running in the old widgets return before they are
        // destroyed.
        m_body->removeWidget(m_content);
        m_content->deleteLater();
        m_content = nullptr;
    }
    // The old widgets go with the old content.
    m_search = nullptr;
    m_tiles = nullptr;
    m_paymentPanel = nullptr;
    m_desktopRow = nullptr;
    m_cart = nullptr;
    m_submit = nullptr;
    m_totalLabel = nullptr;
    m_saleTypeHost = nullptr;
    m_saleTypeFields = nullptr;
    m_saleTypeBox = nullptr;
    m_mixedSwitch = nullptr;
    m_methodBox = nullptr;
    m_cashField = nullptr;
    m_referenceField = nullptr;
    m_clientBox = nullptr;
    m_changeLabel = nullptr;
    m_sumLabel = nullptr;
    m_amountFields.clear();
    m_matchCount = nullptr;
    m_noMatch = nullptr;
    m_clearCart = nullptr;
    m_articlesLabel = nullptr;
    m_dueLabel = nullptr;
    m_addProductButton = nullptr;
    if (m_draft.products().empty()) {
        m_body->setCurrentIndex(0);
    } else {
        // Finishes with _refreshCart so the new labels and tiles show the draft's current state.
        m_content = m_desktop ? _buildDesktop() : _buildMobile();
        m_body->addWidget(m_content);
        m_body->setCurrentWidget(m_content);
        _refreshCart();
    }
    if (m_standIn) m_body->setCurrentWidget(m_standIn);
}

QWidget* SaleScreen::_buildDesktop() {
    auto* root = new QWidget;
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(16);
    // These stretches are only initial; _fitPanels replaces them with pixel-based shares.
    row->addWidget(_buildProductsPanel(), m_wide ? 4 : 3);
    row->addWidget(_buildCartPanel(), m_wide ? 3 : 2);
    m_paymentPanel = _buildPaymentPanel();
    row->addWidget(m_paymentPanel);
    m_desktopRow = row;
    _fitPanels();
    return root;
}

QWidget* SaleScreen::_buildProductsPanel() {
    auto* panel = new Card;
    panel->setObjectName(QStringLiteral("productsPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 12);
    column->setSpacing(10);
    column->addWidget(label(QStringLiteral("Rechercher un produit"), "caption", 13, 600, panel));
    m_search = new QLineEdit(panel);
    m_search->setObjectName(QStringLiteral("productSearch"));
    m_search->setPlaceholderText(QStringLiteral("Nom du produit…"));
    m_search->setToolTip(QStringLiteral(
        "Entrée : ajouter le premier produit · ↓ : aller aux produits · Échap : effacer"));
    m_search->addAction(Icons::icon(QStringLiteral("search"), theme::rgb(theme::kTextMuted), 20),
                        QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    // Looks up the line edit's built-in clear action by its object name to give it a tooltip; if
    // it is not found, the tooltip is just left unset.
    if (auto* clear = m_search->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setToolTip(QStringLiteral("Effacer"));
    // Enter, Escape and Down in the search box are handled in eventFilter.
    m_search->installEventFilter(this);
    // The model's filter survives a rebuild, so the new box shows the same search.
    m_search->setText(m_catalog->filter());
    column->addWidget(m_search);
    m_matchCount = label(QString(), "muted", 13, 500, panel);
    m_matchCount->setObjectName(QStringLiteral("matchCount"));
    column->addWidget(m_matchCount);

    m_tiles = new QListView(panel);
    m_tiles->setObjectName(QStringLiteral("productTiles"));
    m_tiles->setModel(m_catalog);
    m_tileDelegate = new ProductTileDelegate(m_tiles);
    m_tiles->setItemDelegate(m_tileDelegate);
    m_tiles->setViewMode(QListView::IconMode);
    m_tiles->setMovement(QListView::Static);
    m_tiles->setResizeMode(QListView::Adjust);
    m_tiles->setWrapping(true);
    m_tiles->setFlow(QListView::LeftToRight);
    m_tiles->setUniformItemSizes(true);
    m_tiles->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tiles->setFrameShape(QFrame::NoFrame);
    m_tiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tiles->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tiles->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tiles->setToolTip(QString());
    // The list is filtered for Enter, and its viewport for resizes, which recompute the columns.
    m_tiles->installEventFilter(this);
    m_tiles->viewport()->installEventFilter(this);
    // A click adds one unit; a right click opens the quantity dialog with only that product
    // offered.
    connect(m_tiles, &QListView::clicked, this, [this](const QModelIndex& i) { addTile(i.row()); });
    connect(m_tiles, &QListView::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex i = m_tiles->indexAt(pos);
        if (i.isValid()) (void)_selectProduct(m_catalog->productIdAt(i.row()));
    });
    column->addWidget(m_tiles, 1);
    m_noMatch = label(QStringLiteral("Aucun produit trouvé"), "muted", 15, 500, panel);
    m_noMatch->setAlignment(Qt::AlignCenter);
    // The tiles and this label share the stretch; _refreshFigures shows exactly one of them
    // according to the match count.
    column->addWidget(m_noMatch, 1);

    // Filtering changes the match count, so the figures are redrawn.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_catalog->setFilter(text);
        _refreshFigures();
    });
    return panel;
}

QWidget* SaleScreen::_buildCartPanel() {
    auto* panel = new Card;
    panel->setObjectName(QStringLiteral("cartPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 14);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->addWidget(label(QStringLiteral("Panier"), "title", 18, 700, panel));
    head->addStretch(1);
    m_clearCart = new QPushButton(QStringLiteral("Vider"), panel);
    m_clearCart->setObjectName(QStringLiteral("clearCartButton"));
    m_clearCart->setProperty("variant", QStringLiteral("text"));
    m_clearCart->setCursor(Qt::PointingHandCursor);
    connect(m_clearCart, &QPushButton::clicked, this, [this] {
        m_draft.clearCart();
        _refreshCart();
    });
    head->addWidget(m_clearCart);
    column->addLayout(head);
    m_cart = new CartLinesView;
    // The cart view has no parent until the scroll area takes it as its widget.
    column->addWidget(verticalScroll(m_cart, panel), 1);
    m_totalLabel = label(QString(), "title", 18, 800, panel);
    m_totalLabel->setObjectName(QStringLiteral("cartTotal"));
    column->addWidget(m_totalLabel);
    m_articlesLabel = label(QString(), "muted", 13, 500, panel);
    m_articlesLabel->setObjectName(QStringLiteral("articleCount"));
    column->addWidget(m_articlesLabel);
    _connectCart();
    return panel;
}

QWidget* SaleScreen::_buildPaymentPanel() {
    auto* panel = new Card;
    panel->setObjectName(QStringLiteral("paymentPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(label(QStringLiteral("Paiement"), "title", 18, 700, panel));
    column->addWidget(verticalScroll(_buildSaleTypeFields(), panel), 1);
    auto* due = new QWidget(panel);
    due->setObjectName(QStringLiteral("dueBox"));
    due->setAttribute(Qt::WA_StyledBackground, true);
    auto* dueColumn = new QVBoxLayout(due);
    dueColumn->setContentsMargins(14, 10, 14, 10);
    dueColumn->setSpacing(2);
    dueColumn->addWidget(label(QStringLiteral("À encaisser"), "muted", 13, 600, due));
    m_dueLabel = label(QString(), "title", 24, 800, due);
    m_dueLabel->setObjectName(QStringLiteral("dueAmount"));
    dueColumn->addWidget(m_dueLabel);
    column->addWidget(due);
    m_submit = new QPushButton(QStringLiteral("Valider vente"), panel);
    m_submit->setObjectName(QStringLiteral("submitSaleButton"));
    m_submit->setToolTip(QStringLiteral("Ctrl+Entrée ou F12"));
    m_submit->setCursor(Qt::PointingHandCursor);
    connect(m_submit, &QPushButton::clicked, this, [this] { (void)_submit(); });
    column->addWidget(m_submit);
    // A panel rebuilt during a submission shows the busy button straight away.
    _setSubmitting(m_submitting);
    return panel;
}

QWidget* SaleScreen::_buildMobile() {
    auto* content = new QWidget;
    auto* centre = new QHBoxLayout(content);
    // No tiles on mobile: products come only through the search dialog. The cart is capped at 420
    // px on a tablet and 300 px otherwise, and the whole card scrolls.
    const double windowWidth = WindowLayout::widthOf(this);
    const int pad = int(Responsive::pagePadding(windowWidth));
    centre->setContentsMargins(pad, pad, pad, pad);
    auto* card = new Card(content);
    card->setObjectName(QStringLiteral("saleCard"));
    card->setMaximumWidth(int(Responsive::contentMaxWidth(windowWidth)));
    centre->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(_buildSaleTypeFields());
    m_addProductButton = new QPushButton(QStringLiteral("Ajouter un produit (recherche)"), card);
    m_addProductButton->setObjectName(QStringLiteral("addProductButton"));
    m_addProductButton->setProperty("variant", QStringLiteral("outline"));
    m_addProductButton->setIcon(
        Icons::icon(QStringLiteral("search"), theme::rgb(theme::kPrimary), 20));
    connect(m_addProductButton, &QPushButton::clicked, this, [this] { (void)_selectProduct(); });
    column->addWidget(m_addProductButton);
    m_cart = new CartLinesView;
    auto* cartScroll = verticalScroll(m_cart, card);
    cartScroll->setMaximumHeight(Responsive::isTablet(windowWidth) ? 420 : 300);
    column->addWidget(cartScroll);
    m_totalLabel = label(QString(), "title", 18, 800, card);
    m_totalLabel->setObjectName(QStringLiteral("cartTotal"));
    column->addWidget(m_totalLabel);
    m_submit = new QPushButton(QStringLiteral("Valider vente"), card);
    m_submit->setObjectName(QStringLiteral("submitSaleButton"));
    m_submit->setCursor(Qt::PointingHandCursor);
    connect(m_submit, &QPushButton::clicked, this, [this] { (void)_submit(); });
    column->addWidget(m_submit);
    // Same as the desktop panel: the new button follows an ongoing submission.
    _setSubmitting(m_submitting);
    _connectCart();
    content->setMinimumHeight(0);
    // The scroll area is left without a parent; adding it to the stack in _build parents it.
    auto* scroll = verticalScroll(content, nullptr);
    return scroll;
}

QWidget* SaleScreen::_buildSaleTypeFields() {
    auto* host = new QWidget;
    m_saleTypeHost = new QVBoxLayout(host);
    m_saleTypeHost->setContentsMargins(0, 0, 0, 0);
    // The fields sit packed at the top of a tall panel, the room left below them.
    m_saleTypeHost->addStretch(1);
    m_saleTypeFields = nullptr;
    _rebuildSaleTypeFields();
    return host;
}

// Rebuilt when the shape of the fields changes (type, method, mixed payment,
// lines added or removed), never while the user types in them.
void SaleScreen::_rebuildSaleTypeFields() {
    // Before the payment panel or mobile card exists there is no host to fill.
    if (!m_saleTypeHost) return;
    if (m_saleTypeFields) {
        // Hidden at once so the old and new fields never show together before the deferred
        // deletion.
        m_saleTypeFields->hide();
        m_saleTypeFields->deleteLater();
    }
    m_saleTypeBox = nullptr;
    m_mixedSwitch = nullptr;
    m_methodBox = nullptr;
    m_cashField = nullptr;
    m_referenceField = nullptr;
    m_clientBox = nullptr;
    m_changeLabel = nullptr;
    m_sumLabel = nullptr;
    m_amountFields.clear();

    auto* w = new QWidget;
    m_saleTypeFields = w;
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    column->addWidget(label(QStringLiteral("Type de vente"), "caption", 13, 600, w));
    m_saleTypeBox = new QComboBox(w);
    m_saleTypeBox->setObjectName(QStringLiteral("saleTypeBox"));
    m_saleTypeBox->addItem(QStringLiteral("Comptant"), QString::fromLatin1(SaleDraft::kCash));
    m_saleTypeBox->addItem(QStringLiteral("Credit"), QString::fromLatin1(SaleDraft::kCredit));
    m_saleTypeBox->setCurrentIndex(m_draft.isCredit() ? 1 : 0);
    // activated fires only on a user choice, not on the setCurrentIndex above. The rebuild is
    // queued so it runs after this handler returns, not inside the signal of the box it replaces.
    connect(m_saleTypeBox, &QComboBox::activated, this, [this](int index) {
        m_draft.setSaleType(m_saleTypeBox->itemData(index).toString());
        QMetaObject::invokeMethod(
            this, [this] { _rebuildSaleTypeFields(); }, Qt::QueuedConnection);
    });
    column->addWidget(m_saleTypeBox);

    if (m_draft.isCredit()) {
        column->addWidget(label(QStringLiteral("Client"), "caption", 13, 600, w));
        if (m_clients.empty()) {
            auto* none =
                label(QStringLiteral("Aucun client. Ajoutez un client dans Menu > Clients."),
                      "warn", 13, 600, w);
            none->setObjectName(QStringLiteral("noClientText"));
            none->setWordWrap(true);
            column->addWidget(none);
        } else {
            m_clientBox = new QComboBox(w);
            m_clientBox->setObjectName(QStringLiteral("clientBox"));
            // The blank first item stands for no client; choosing it empties clientId.
            m_clientBox->addItem(QString(), QString());
            for (const Client& c : m_clients)
                m_clientBox->addItem(
                    c.nom + QStringLiteral(" (") + c.telephone + QStringLiteral(")"), c.id);
            m_clientBox->setCurrentIndex(
                m_draft.clientId ? std::max(0, m_clientBox->findData(*m_draft.clientId)) : 0);
            connect(m_clientBox, &QComboBox::activated, this, [this](int index) {
                const QString id = m_clientBox->itemData(index).toString();
                m_draft.clientId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
            });
            column->addWidget(m_clientBox);
        }
    } else {
        auto* mixedRow = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(label(QStringLiteral("Paiement mixte"), "title", 14, 600, w));
        auto* sub =
            label(QStringLiteral("Répartir le total sur plusieurs moyens"), "muted", 12, 400, w);
        sub->setWordWrap(true);
        texts->addWidget(sub);
        mixedRow->addLayout(texts, 1);
        m_mixedSwitch = new ToggleSwitch(w);
        m_mixedSwitch->setObjectName(QStringLiteral("mixedPaymentSwitch"));
        m_mixedSwitch->setChecked(m_draft.mixedPayment());
        connect(m_mixedSwitch, &QAbstractButton::toggled, this, [this](bool on) {
            m_draft.setMixedPayment(on);
            QMetaObject::invokeMethod(
                this, [this] { _rebuildSaleTypeFields(); }, Qt::QueuedConnection);
        });
        mixedRow->addWidget(m_mixedSwitch, 0, Qt::AlignVCenter);
        column->addLayout(mixedRow);

        if (m_draft.mixedPayment()) {
            auto& lines = m_draft.paymentLines();
            // Each line's handlers capture its index i. They check i against the current size,
            // because a removal can shrink the list before the queued rebuild runs.
            for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
                auto* card = new Card(w, 12, QColor(0xF8FAFC));
                card->setBorder(theme::rgb(theme::kFieldBorder));
                card->setObjectName(QStringLiteral("paymentLineCard"));
                auto* lc = new QVBoxLayout(card);
                lc->setContentsMargins(10, 10, 10, 10);
                lc->setSpacing(6);
                // Visible captions: a placeholder is gone once the field is filled.
                auto caption = [card, lc](const QString& text, QWidget* field) {
                    auto* c = label(text, "caption", 12, 600, card);
                    c->setObjectName(QStringLiteral("paymentLineCaption"));
                    c->setBuddy(field);
                    field->setAccessibleName(text);
                    lc->addWidget(c);
                };
                auto* top = new QHBoxLayout;
                auto* method = new QComboBox(card);
                method->setObjectName(QStringLiteral("paymentLineMethod"));
                caption(QStringLiteral("Moyen"), method);
                fillMethods(method, lines[static_cast<size_t>(i)].method);
                // Changing a line's method updates the draft only; the card keeps its shape, so
                // nothing is rebuilt.
                connect(method, &QComboBox::activated, this, [this, method, i](int index) {
                    auto& ls = m_draft.paymentLines();
                    if (i < static_cast<int>(ls.size()))
                        ls[static_cast<size_t>(i)].method = method->itemData(index).toString();
                });
                top->addWidget(method, 1);
                auto* remove = new QToolButton(card);
                remove->setObjectName(QStringLiteral("removePaymentLine"));
                remove->setIcon(
                    Icons::icon(QStringLiteral("delete_outline"), theme::rgb(theme::kText), 20));
                remove->setToolTip(QStringLiteral("Supprimer"));
                // Disabled at two lines, matching the draft's own refusal.
                remove->setEnabled(m_draft.canRemovePaymentLine());
                connect(remove, &QToolButton::clicked, this, [this, i] {
                    m_draft.removePaymentLine(i);
                    QMetaObject::invokeMethod(
                        this, [this] { _rebuildSaleTypeFields(); }, Qt::QueuedConnection);
                });
                top->addWidget(remove);
                lc->addLayout(top);
                auto* amount = new QLineEdit(lines[static_cast<size_t>(i)].amountText, card);
                amount->setObjectName(QStringLiteral("paymentLineAmount"));
                caption(QStringLiteral("Montant"), amount);
                amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
                // Typing only updates the draft and the running sum. The fields are not rebuilt,
                // so focus and cursor stay put.
                connect(amount, &QLineEdit::textChanged, this, [this, i](const QString& t) {
                    auto& ls = m_draft.paymentLines();
                    if (i < static_cast<int>(ls.size())) ls[static_cast<size_t>(i)].amountText = t;
                    _refreshFigures();
                });
                lc->addWidget(amount);
                m_amountFields.append(amount);
                auto* ref = new QLineEdit(lines[static_cast<size_t>(i)].referenceText, card);
                ref->setObjectName(QStringLiteral("paymentLineReference"));
                caption(QStringLiteral("Référence (optionnel)"), ref);
                connect(ref, &QLineEdit::textChanged, this, [this, i](const QString& t) {
                    auto& ls = m_draft.paymentLines();
                    if (i < static_cast<int>(ls.size()))
                        ls[static_cast<size_t>(i)].referenceText = t;
                });
                lc->addWidget(ref);
                column->addWidget(card);
            }
            auto* add = new QPushButton(QStringLiteral("Ajouter un moyen"), w);
            add->setObjectName(QStringLiteral("addPaymentLine"));
            add->setProperty("variant", QStringLiteral("text"));
            add->setIcon(Icons::icon(QStringLiteral("add"), theme::rgb(theme::kPrimary), 18));
            connect(add, &QPushButton::clicked, this, [this] {
                m_draft.addPaymentLine();
                QMetaObject::invokeMethod(
                    this, [this] { _rebuildSaleTypeFields(); }, Qt::QueuedConnection);
            });
            column->addWidget(add, 0, Qt::AlignLeft);
            // Its text and tone come from runningSum in _refreshFigures.
            m_sumLabel = label(QString(), "ok", 13, 600, w);
            m_sumLabel->setObjectName(QStringLiteral("runningSum"));
            m_sumLabel->setWordWrap(true);
            column->addWidget(m_sumLabel);
        } else {
            column->addWidget(label(QStringLiteral("Payé par"), "caption", 13, 600, w));
            m_methodBox = new QComboBox(w);
            m_methodBox->setObjectName(QStringLiteral("methodBox"));
            fillMethods(m_methodBox, m_draft.method());
            connect(m_methodBox, &QComboBox::activated, this, [this](int index) {
                m_draft.setMethod(m_methodBox->itemData(index).toString());
                QMetaObject::invokeMethod(
                    this, [this] { _rebuildSaleTypeFields(); }, Qt::QueuedConnection);
            });
            column->addWidget(m_methodBox);
            // Cash asks for the amount received; any other method asks for a reference instead.
            if (m_draft.method() == QLatin1String(SalePaymentMethods::cash)) {
                column->addWidget(
                    label(QStringLiteral("Montant reçu (optionnel)"), "caption", 13, 600, w));
                m_cashField = new QLineEdit(m_draft.cashReceivedText, w);
                m_cashField->setObjectName(QStringLiteral("cashReceivedField"));
                m_cashField->setPlaceholderText(QStringLiteral("Ex. 1000"));
                m_cashField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
                // Every keystroke recomputes the change line below the field.
                connect(m_cashField, &QLineEdit::textChanged, this, [this](const QString& t) {
                    m_draft.cashReceivedText = t;
                    _refreshFigures();
                });
                column->addWidget(m_cashField);
                m_changeLabel = label(QString(), "ok", 14, 700, w);
                m_changeLabel->setObjectName(QStringLiteral("changeText"));
                m_changeLabel->setWordWrap(true);
                column->addWidget(m_changeLabel);
            } else {
                column->addWidget(
                    label(QStringLiteral("N° référence (optionnel)"), "caption", 13, 600, w));
                m_referenceField = new QLineEdit(m_draft.referenceText, w);
                m_referenceField->setObjectName(QStringLiteral("referenceField"));
                m_referenceField->setPlaceholderText(QStringLiteral("Ex. n° MonCash / NatCash"));
                // The reference feeds no figure, so no refresh is needed.
                connect(m_referenceField, &QLineEdit::textChanged, this,
                        [this](const QString& t) { m_draft.referenceText = t; });
                column->addWidget(m_referenceField);
            }
        }
    }
    m_saleTypeHost->insertWidget(0, w);
    // The new labels start empty until the figures are computed.
    _refreshFigures();
}

// Both layouts' cart lines act on the draft the same way.
void SaleScreen::_connectCart() {
    connect(m_cart, &CartLinesView::incrementRequested, this, [this](int line) {
        // A refused increment leaves the cart as it was and shows the stock message.
        _say(m_draft.increment(line));
        _refreshCart();
    });
    connect(m_cart, &CartLinesView::decrementRequested, this, [this](int line) {
        m_draft.decrement(line);
        _refreshCart();
    });
    connect(m_cart, &CartLinesView::removeRequested, this, [this](int line) {
        m_draft.removeLine(line);
        _refreshCart();
    });
}

void SaleScreen::_refreshCart() {
    const SalePricingResult priced = m_draft.pricing();
    if (m_cart) m_cart->setLines(priced.lines);
    // Quantities are summed per product across lines, so a tile shows the product's whole amount
    // in the cart.
    QHash<QString, qint64> inCart;
    for (const DraftSaleItem& item : m_draft.items()) inCart[item.product.id] += item.quantity;
    m_catalog->setCartQuantities(std::move(inCart));
    _refreshFigures();
}

void SaleScreen::_refreshFigures() {
    // The total is priced again on each call, straight from the draft.
    const double total = m_draft.total();
    const bool empty = m_draft.items().empty();
    if (m_totalLabel) m_totalLabel->setText(QStringLiteral("Total: ") + gourdes(total));
    if (m_articlesLabel)
        m_articlesLabel->setText(QStringLiteral("%1 article(s)").arg(m_draft.articleCount()));
    if (m_dueLabel) m_dueLabel->setText(gourdes(total));
    if (m_clearCart) m_clearCart->setVisible(!empty);
    if (m_matchCount) {
        const int n = m_catalog->rowCount();
        m_matchCount->setText(QStringLiteral("%1 produit(s) — clic pour ajouter").arg(n));
        // m_matchCount, m_tiles and m_noMatch are built together in the products panel, so one
        // check covers all three.
        m_tiles->setVisible(n > 0);
        m_noMatch->setVisible(n == 0);
    }
    if (m_changeLabel) {
        const auto change = m_draft.changeLine();
        m_changeLabel->setVisible(change.has_value());
        if (change) {
            m_changeLabel->setText(change->text);
            theme::setStyleProperty(m_changeLabel, "tone",
                                    change->ok ? QStringLiteral("ok") : QStringLiteral("warn"));
        }
    }
    if (m_sumLabel) {
        const auto sum = m_draft.runningSum();
        m_sumLabel->setText(sum.text);
        theme::setStyleProperty(m_sumLabel, "tone",
                                sum.ok ? QStringLiteral("ok") : QStringLiteral("warn"));
    }
}

void SaleScreen::_refreshTileColumns() {
    if (!m_tiles) return;
    // The list lays its grid out in its largest viewport less room for a scroll bar,
    // whether one shows or not: tiles sized to the viewport itself wrap to one column.
    const int available = m_tiles->maximumViewportSize().width() -
                          m_tiles->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                        m_tiles->verticalScrollBar());
    if (available <= 0) return;
    // The window's count, fewer when the panel beside the sidebar is too narrow for it.
    const int wanted =
        std::clamp(Responsive::productGridColumns(WindowLayout::widthOf(this)), 2, m_wide ? 4 : 3);
    const int columns = Responsive::columnsThatFit(wanted, available, kMinTileWidth);
    // A pixel to spare, or the last column wraps onto the next row.
    const int tileWidth = std::max(120, (available - 2) / columns);
    const QSize size(tileWidth, 112);
    m_tileDelegate->setTileSize(size);
    m_tiles->setGridSize(size);
}

void SaleScreen::addTile(int row) {
    const QString id = m_catalog->productIdAt(row);
    // An empty id adds nothing.
    if (id.isEmpty()) return;
    _say(m_draft.addProductUnit(id));
    _refreshCart();
}

void SaleScreen::addScannedCode(const QString& code) {
    std::optional<Product> found;
    try {
        found = m_backend->findProductByBarcode(code);
    } catch (const std::exception& e) {
        // A failing barcode lookup is reported and nothing is added.
        MessageBar::show(this, QStringLiteral("Erreur: ") + errorText(e));
        return;
    }
    if (!found) {
        MessageBar::show(this, QStringLiteral("Aucun produit pour le code « %1 ».").arg(code));
        return;
    }
    // A product added since the catalogue was read.
    if (!m_draft.product(found->id)) reloadProducts();
    // Scanned again, the product's line takes one more, as its "+" would.
    const auto& items = m_draft.items();
    const auto line = std::find_if(items.begin(), items.end(), [&](const DraftSaleItem& item) {
        return item.product.id == found->id;
    });
    // Both paths check the product's summed cart quantity against its stock.
    _say(line != items.end() ? m_draft.increment(static_cast<int>(line - items.begin()))
                             : m_draft.addProductUnit(found->id));
    _refreshCart();
}

void SaleScreen::_say(const std::optional<QString>& message) {
    if (message) MessageBar::show(this, *message);
}

QCoro::Task<void> SaleScreen::_selectProduct(std::optional<QString> onlyProductId) {
    // Tracks whether the screen survives the awaits; after each dialog it is checked before
    // touching any member.
    QPointer<SaleScreen> self(this);
    std::vector<Product> offered;
    if (onlyProductId) {
        // A product missing from the catalogue offers an empty list.
        if (const Product* p = m_draft.product(*onlyProductId)) offered.push_back(*p);
    } else {
        offered = m_draft.products();
    }
    auto* search = new ProductSearchDialog(offered, this);
    QPointer<ProductSearchDialog> searchGuard(search);
    const int chosen = co_await Dialogs::run(search);
    // The dialog may already be gone when the await returns, which gives an empty choice.
    const QString productId = searchGuard ? searchGuard->chosenProductId() : QString();
    if (!self || chosen != QDialog::Accepted || productId.isEmpty()) co_return;
    // Looked up again after the wait, since the catalogue may have been reloaded meanwhile.
    const Product* product = m_draft.product(productId);
    if (!product) co_return;

    auto* quantity = new QuantityDialog(product->nom, this);
    QPointer<QuantityDialog> quantityGuard(quantity);
    const int answer = co_await Dialogs::run(quantity);
    if (!self || answer != QDialog::Accepted || !quantityGuard) co_return;
    // The raw texts go to the draft, which parses them and adds nothing when the quantity is not a
    // positive whole number.
    _say(m_draft.addLine(productId, quantityGuard->quantityField()->text(),
                         quantityGuard->discountField()->text()));
    _refreshCart();
}

void SaleScreen::_setSubmitting(bool on) {
    // The flag is kept even without a button, so a button built later takes it up.
    m_submitting = on;
    if (!m_submit) return;
    m_submit->setEnabled(!on);
    m_submit->setText(on ? QStringLiteral("Traitement...") : QStringLiteral("Valider vente"));
}

QCoro::Task<void> SaleScreen::_submit() {
    if (m_submitting) co_return;
    auto prepared = m_draft.prepareSubmission();
    if (const QString* refusal = std::get_if<QString>(&prepared)) {
        MessageBar::show(this, *refusal);
        co_return;
    }
    // A copy taken before any await, so later draft changes cannot alter what gets recorded.
    const SaleSubmission sale = std::get<SaleSubmission>(std::move(prepared));
    QPointer<SaleScreen> self(this);
    // The shared_ptr copy keeps the backend alive across the coroutine's suspensions.
    const auto backend = m_backend;
    // The client's credit limit: a cashier stops here, a manager may go past it once
    // warned. The recording checks it again in its own transaction.
    bool pastLimit = false;
    if (sale.credit && sale.clientId) {
        _setSubmitting(true);
        CreditLimitCheck credit;
        try {
            credit = backend->creditStanding(*sale.clientId, sale.total);
        } catch (const std::exception& e) {
            // A failed read is only logged; the sale goes on with the default check, and the
            // recording checks the limit again.
            qCWarning(lcUi) << "credit limit not read:" << errorText(e);
        }
        if (credit.exceeded()) {
            if (!backend->mayPassCreditLimit()) {
                _setSubmitting(false);
                MessageBar::show(this, credit.refusal());
                co_return;
            }
            DialogSpec warning;
            warning.title = QStringLiteral("Plafond de crédit");
            warning.text =
                credit.refusal() + QStringLiteral("\n\nEnregistrer la vente quand même ?");
            warning.buttons = {
                DialogButton{QStringLiteral("Annuler"), DialogButton::Kind::text},
                DialogButton{QStringLiteral("Enregistrer"), DialogButton::Kind::filled}};
            warning.objectName = QStringLiteral("creditLimitDialog");
            const int answer = co_await Dialogs::message(this, warning);
            if (!self) co_return;
            // Any answer other than 1 cancels and re-enables the button.
            if (answer != 1) {
                _setSubmitting(false);
                co_return;
            }
            pastLimit = true;
        }
    }
    _setSubmitting(true);
    // The lambda captures by reference, which holds because it is awaited here before _submit's
    // locals go.
    co_await runScreenAction(this, QStringLiteral("Erreur: "), [&]() -> QCoro::Task<void> {
        if (sale.credit && pastLimit)
            backend->sellCreditPastLimit(sale.items, sale.clientId);
        else if (sale.credit)
            backend->sellCredit(sale.items, sale.clientId);
        else
            backend->sellCash(sale.items, sale.cashReceived, sale.paymentMethod,
                              sale.paymentReference, sale.paymentSplits);
        if (!self) co_return;
        EscPosReceiptData receipt = sale.receipt;
        // The drawer is considered only when the sale has a cash part, and then only if the
        // backend has it enabled.
        if (cash_drawer::saleHasCashPart(
                sale.credit, sale.paymentMethod,
                sale.paymentSplits.value_or(std::vector<SalePaymentSplit>{}))) {
            const bool enabled = co_await backend->cashDrawerEnabled();
            if (!self) co_return;
            receipt.openCashDrawer = enabled;
        }
        if (sale.credit) {
            // The name is read after recording, from a fresh client list.
            for (const Client& c : backend->listClients())
                if (sale.clientId && c.id == *sale.clientId) receipt.clientName = c.nom;
        }
        // Emptying the draft also resets the payment, whose fields change shape, so they are
        // rebuilt after the stock reload.
        m_draft.afterSale();
        // The stock just changed: tiles and cart checks read it again.
        reloadProducts();
        _rebuildSaleTypeFields();
        const bool synced = co_await backend->syncIfOnline();
        if (!self) co_return;
        MessageBar::show(
            this, synced ? QStringLiteral("Vente enregistree et synchronisee.")
                         : QStringLiteral("Vente enregistree. Synchronisation des que connecte."));
        // Read before the receipt is moved into the print offer.
        const bool drawer = receipt.openCashDrawer;
        const DrawerOutcome outcome = co_await _maybeOfferPrint(std::move(receipt));
        if (self && drawer) co_await _openCashDrawer(outcome);
    });
    // Re-enabled only if the screen still exists.
    if (self) _setSubmitting(false);
}

QCoro::Task<SaleScreen::DrawerOutcome> SaleScreen::_maybeOfferPrint(EscPosReceiptData receipt) {
    QPointer<SaleScreen> self(this);
    const auto backend = m_backend;
    const bool anyPrinter = co_await backend->hasAnyPrinterConfigured();
    const QString channel = co_await backend->describePreferredChannel();
    const bool network = co_await backend->hasNetworkPrinter();
    if (!self) co_return DrawerOutcome{};
    // Only a ticket for the network printer carries the pulse; a PDF cannot.
    const bool carriesPulse = network && receipt.openCashDrawer;
    // Shared with the print callback, which may run after this frame has moved on; the result is
    // read once the dialog is done.
    auto outcome = std::make_shared<DrawerOutcome>();
    PrintTicketDialog::Inputs in;
    in.usesSystemDialog = !network;
    // Printing is always possible through the system dialog, even when no printer is configured.
    in.canPrint = anyPrinter || in.usesSystemDialog;
    in.channelLabel = channel;
    in.onPrint = [backend, receipt, carriesPulse, outcome]() -> QCoro::Task<void> {
        QString failure;
        try {
            co_await backend->printSaleReceipt(receipt);
        } catch (...) {
            failure = errorText(std::current_exception());
            if (carriesPulse) outcome->failure = failure;
            // Rethrown so the dialog sees the failure; the failure is kept only when the ticket
            // carried the pulse.
            throw;
        }
        // Sent only when the pulse went out with a ticket that printed.
        if (carriesPulse) *outcome = DrawerOutcome{true, QString()};
    };
    in.onCancel = [backend]() -> QCoro::Task<void> { co_await backend->cancelOngoingPrint(); };
    in.onConfigure = m_openPrinterSettings;
    co_await Dialogs::run(new PrintTicketDialog(std::move(in), this));
    co_return *outcome;
}

QCoro::Task<void> SaleScreen::_openCashDrawer(DrawerOutcome outcome) {
    // The pulse already went out with the ticket, so the drawer is not opened a second time.
    if (outcome.sent) co_return;
    QPointer<SaleScreen> self(this);
    const auto backend = m_backend;
    // The printer already failed with the ticket: no second wait for the same answer.
    QString failure = outcome.failure;
    if (failure.isEmpty()) {
        try {
            co_await backend->openCashDrawer();
        } catch (...) {
            failure = errorText(std::current_exception());
        }
    }
    if (failure.isEmpty()) co_return;
    // A failure is logged and shown, but the sale stays recorded.
    qCWarning(lcUi).noquote() << "cash drawer not opened:" << failure;
    if (self)
        MessageBar::show(
            this, QStringLiteral("Vente enregistrée. ") + cash_drawer::notOpenedMessage(failure));
}

// Beside the narrow sidebar of a small laptop the screen has little room: the
// payment panel narrows, then the tiles give way so that a compact cart line's
// buttons still fit. Shares, not minimum widths: the window must stay free to shrink.
void SaleScreen::_fitPanels() {
    if (!m_paymentPanel || !m_desktopRow) return;
    const int room = width();
    // Example with room 900: payment 280, shared 900 - 40 - 32 - 280 = 548, cart max(219, min(280,
    // 268)) = 268, products 280. The 40 is the two 20 px margins and the 32 is the two 16 px gaps.
    const int payment = room < 1000 ? 280 : (m_wide && room >= 1200 ? 340 : 300);
    m_paymentPanel->setFixedWidth(payment);
    const int shared = room - 40 - 32 - payment;  // products and cart
    if (shared <= 0) return;
    const int cart = std::max(shared * (m_wide ? 3 : 2) / (m_wide ? 7 : 5),
                              std::min(kMinCartWidth, shared - 2 * 120 - 40));
    // Pixel amounts used as stretch factors keep the panels in that ratio as the row's width
    // changes.
    m_desktopRow->setStretch(0, shared - cart);
    m_desktopRow->setStretch(1, cart);
}

void SaleScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _fitPanels();
    // Tile columns are recomputed only once the first build has finished.
    if (m_built) _refreshTileColumns();
}

void SaleScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _refreshTileColumns();
    // Focus goes to the search box so typing searches straight away.
    if (m_search) m_search->setFocus(Qt::OtherFocusReason);
}

bool SaleScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && m_tiles && watched == m_tiles->viewport()) {
        _refreshTileColumns();
        // The resize still reaches the viewport.
        return false;
    }
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Only unmodified keys are taken, so Ctrl+Enter still reaches the submit shortcuts.
    if (watched == m_search && key->modifiers() == Qt::NoModifier) {
        if (enter) {
            if (m_catalog->rowCount() > 0) addTile(0);
            // Enter is used up even with no match, so it never falls through.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            m_search->clear();
            return true;
        }
        if (key->key() == Qt::Key_Down && m_catalog->rowCount() > 0) {
            m_tiles->setFocus(Qt::TabFocusReason);
            m_tiles->setCurrentIndex(m_catalog->index(0));
            return true;
        }
    }
    // Enter on the tile list adds the current tile, like a click.
    if (watched == m_tiles && enter && key->modifiers() == Qt::NoModifier) {
        if (m_tiles->currentIndex().isValid()) addTile(m_tiles->currentIndex().row());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zivora
