/*
 * Shows the sales history as a paged list of painted cards, with a search field and a type filter,
 * and opens a details sheet for a clicked sale from which a refund can be confirmed. The body is a
 * stack of loading, error, empty and list pages, chosen by _updateChrome from the loading flag,
 * the error text and the row count; each state change ends by calling it. Loads run as coroutines
 * against a shared backend. A generation counter lets a newer load discard an older one's result,
 * and a QPointer stops work when the screen is destroyed during an await. A confirmed refund ends
 * with a fresh first-page load.
 */
#include "modules/ventes/sales_history_screen.h"

#include "core/errors.h"
#include "core/responsive.h"
#include "core/role_permissions.h"
#include "modules/stock/shop_format.h"
#include "modules/ventes/sale_details_sheet.h"
#include "modules/ventes/sales_history_model.h"
#include "modules/ventes/sales_history_rules.h"
#include "shared_ui/async_action.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/page_states.h"
#include "shared_ui/theme.h"
#include "shared_ui/window_layout.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace zivora {

namespace {

// One sale as a white card: type and date, refund state or payment method,
// client, total, balance still owed.
class SaleCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Card metrics in pixels: kGap is the space left below each card, kPad the inner padding,
    // kLine one text line and kTotalLine the taller total line.
    static constexpr int kGap = 10;
    static constexpr int kPad = 14;
    static constexpr int kLine = 20;
    static constexpr int kTotalLine = 24;

    // Counts the optional lines that are not empty. paint skips the same empty roles, so the
    // height given in sizeHint matches what is drawn.
    static int lineCount(const QModelIndex& index) {
        int n = 0;
        for (int role : {SalesHistoryModel::statusRole, SalesHistoryModel::clientRole,
                         SalesHistoryModel::balanceRole})
            if (!index.data(role).toString().isEmpty()) ++n;
        return n;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Example: with a status and a client but no balance, 2*14 + 20 + 2*20 + 24 + 10 + 4 gives
        // 126 pixels.
        const int h = 2 * kPad + kLine + lineCount(index) * kLine + kTotalLine + kGap + 4;
        return {option.rect.width(), h};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Half-pixel insets keep the one-pixel border sharp under antialiasing; the bottom inset
        // leaves kGap of empty space between cards.
        const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -kGap - 0.5);
        QPainterPath path;
        path.addRoundedRect(card, 14, 14);
        const bool hover = option.state & QStyle::State_MouseOver;
        p->fillPath(path, hover ? QColor(0xF8FAFF) : QColor(Qt::white));
        p->setPen(QPen(QColor(theme::kFieldBorder), 1));
        p->drawPath(path);

        // Text is laid out inside the padded card, and y moves down by the height of each line
        // drawn.
        const QRect inner = card.toRect().adjusted(kPad, kPad, -kPad, -kPad);
        int y = inner.top();
        // Draws one elided line at the current y across the full inner width; the caller moves y
        // afterwards.
        auto line = [&](const QString& text, const QFont& font, const QColor& color, int height,
                        Qt::Alignment align = Qt::AlignLeft) {
            p->setFont(font);
            p->setPen(color);
            const QRect r(inner.left(), y, inner.width(), height);
            p->drawText(r, static_cast<int>(align | Qt::AlignVCenter),
                        QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width()));
        };
        const QString date = index.data(SalesHistoryModel::dateRole).toString();
        const QFont dateFont = Fonts::text(13, 400);
        // The date's width plus 8 pixels is kept free at the right, so the type label is elided
        // before it reaches the date.
        const int dateWidth = QFontMetrics(dateFont).horizontalAdvance(date) + 8;
        {
            p->setFont(Fonts::text(15, 600));
            p->setPen(QColor(theme::kText));
            const QRect r(inner.left(), y, inner.width() - dateWidth, kLine);
            p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(p->font()).elidedText(
                            index.data(SalesHistoryModel::typeLabelRole).toString(), Qt::ElideRight,
                            r.width()));
            // The date goes on the same row as the type label, right-aligned, before y moves down.
            line(date, dateFont, QColor(theme::kTextMuted), kLine, Qt::AlignRight);
        }
        y += kLine;
        const QString status = index.data(SalesHistoryModel::statusRole).toString();
        if (!status.isEmpty()) {
            // A refunded sale's status is drawn bold in the danger colour; otherwise the payment
            // method line uses normal weight.
            const bool refunded = index.data(SalesHistoryModel::refundedRole).toBool();
            line(status, Fonts::text(13, refunded ? 600 : 400),
                 refunded ? QColor(theme::kDanger) : QColor(0x374151), kLine);
            y += kLine;
        }
        const QString client = index.data(SalesHistoryModel::clientRole).toString();
        if (!client.isEmpty()) {
            line(client, Fonts::text(13, 500), QColor(0x374151), kLine);
            y += kLine;
        }
        line(index.data(SalesHistoryModel::totalRole).toString(), Fonts::text(17, 700),
             QColor(theme::kPrimary), kTotalLine);
        y += kTotalLine;
        const QString balance = index.data(SalesHistoryModel::balanceRole).toString();
        // The balance is the last line, so y does not advance after it.
        if (!balance.isEmpty()) line(balance, Fonts::text(13, 500), QColor(0xB45309), kLine);
        p->restore();
    }
};

}  // namespace

SalesHistoryScreen::SalesHistoryScreen(std::shared_ptr<SalesHistoryBackend> backend,
                                       QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)) {
    setObjectName(QStringLiteral("salesHistoryScreen"));
    // The model is created before the body, which attaches it to the list view.
    m_model = new SalesHistoryModel(this);
    auto* col = new QVBoxLayout(this);
    col->setSpacing(12);
    // Creates the title, search, refresh and type widgets that the rows below place, so it must
    // run before they are added.
    _buildHeader();
    col->addWidget(m_title);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_refresh);
    col->addLayout(searchRow);
    auto* typeRow = new QHBoxLayout;
    auto* typeCaption = new QLabel(QStringLiteral("Type de vente"), this);
    typeCaption->setFont(Fonts::text(13, 600));
    typeCaption->setProperty("tone", QStringLiteral("caption"));
    typeRow->addWidget(typeCaption);
    typeRow->addWidget(m_type, 1);
    col->addLayout(typeRow);
    col->addWidget(_buildBody(), 1);
    // Padding follows the window width now and again each time the window layout changes.
    _applyPadding();
    WindowLayout::follow(this, [this] { _applyPadding(); });
    // Shows the starting state; the role read and the first page load then start as detached
    // coroutines, and each updates the screen when its await returns.
    _updateChrome();

    (void)_readRole();
    (void)_loadInitial();
}

SalesHistoryScreen::~SalesHistoryScreen() = default;

void SalesHistoryScreen::_buildHeader() {
    m_title = new QLabel(QStringLiteral("Historique des ventes"), this);
    m_title->setObjectName(QStringLiteral("historyTitle"));
    m_title->setFont(Fonts::text(22, 700));
    m_title->setProperty("tone", QStringLiteral("title"));

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("historySearch"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher client, date ou ID vente"));
    m_search->addAction(Icons::icon(QStringLiteral("search"), QColor(theme::kTextMuted)),
                        QLineEdit::LeadingPosition);
    // The clear action's visibility follows the search text through _updateChrome.
    m_clear = m_search->addAction(Icons::icon(QStringLiteral("clear"), QColor(theme::kTextMuted)),
                                  QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("historySearchClear"));
    m_clear->setToolTip(QStringLiteral("Effacer"));
    // Typing only records the text; the list reloads on Enter, refresh or clear.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_searchText = text;
        _updateChrome();
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { (void)_loadInitial(); });
    // Clearing the field fires textChanged, which empties m_searchText before the reload reads it.
    connect(m_clear, &QAction::triggered, this, [this] {
        m_search->clear();
        (void)_loadInitial();
    });

    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("historyRefresh"));
    m_refresh->setIcon(Icons::icon(QStringLiteral("refresh"), QColor(theme::kPrimary)));
    m_refresh->setIconSize(QSize(24, 24));
    m_refresh->setFixedSize(44, 44);
    m_refresh->setToolTip(QStringLiteral("Rafraichir"));
    connect(m_refresh, &QToolButton::clicked, this, [this] { (void)_loadInitial(); });

    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("historyTypeFilter"));
    m_type->addItem(QStringLiteral("Tous"), QStringLiteral("ALL"));
    m_type->addItem(QStringLiteral("Comptant"), QStringLiteral("COMPTANT"));
    m_type->addItem(QStringLiteral("Crédit"), QStringLiteral("CREDIT"));
    // The item data, ALL, COMPTANT or CREDIT, becomes the filter sent to the backend, and a reload
    // from the first page starts at once.
    connect(m_type, &QComboBox::activated, this, [this](int i) {
        m_typeFilter = m_type->itemData(i).toString();
        (void)_loadInitial();
    });
}

QWidget* SalesHistoryScreen::_buildBody() {
    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("historyBody"));

    // Pages are added in the order loading, error, empty, list; bodyPage and _updateChrome cast
    // BodyPage to and from these indexes, so the order must match it.
    m_body->addWidget(makeLoadingPage(m_body, LoadingPlacement::centred));

    m_error = new QLabel(m_body);
    m_error->setObjectName(QStringLiteral("historyError"));
    m_error->setProperty("tone", QStringLiteral("error"));
    m_error->setFont(Fonts::text(14, 500));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_error->setContentsMargins(8, 24, 8, 8);
    m_body->addWidget(m_error);

    auto* empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("historyEmpty"));
    auto* ec = new QVBoxLayout(empty);
    ec->addStretch(1);
    ec->addWidget(Icons::label(QStringLiteral("receipt_long"), 56, QColor(0x9CA3AF), empty), 0,
                  Qt::AlignHCenter);
    auto* emptyText = new QLabel(QStringLiteral("Aucune vente trouvée"), empty);
    emptyText->setObjectName(QStringLiteral("historyEmptyText"));
    emptyText->setFont(Fonts::text(15, 500));
    emptyText->setProperty("tone", QStringLiteral("muted"));
    ec->addWidget(emptyText, 0, Qt::AlignHCenter);
    ec->addStretch(2);
    m_body->addWidget(empty);

    auto* listPage = new QWidget(m_body);
    auto* lp = new QVBoxLayout(listPage);
    lp->setContentsMargins(0, 0, 0, 0);
    lp->setSpacing(8);
    m_list = new QListView(listPage);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new SaleCardDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Sizes are not uniform, because each card's height depends on which optional lines it has.
    m_list->setUniformItemSizes(false);
    // Mouse tracking lets the delegate see State_MouseOver and paint the hover colour.
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->setAutoFillBackground(false);
    // A click on any card opens its details; _showDetails ignores clicks while details are still
    // opening.
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { (void)_showDetails(index.row()); });
    lp->addWidget(m_list, 1);

    // The footer with the load-more button is shown only while another page may exist.
    m_footer = new QWidget(listPage);
    auto* fl = new QHBoxLayout(m_footer);
    fl->setContentsMargins(0, 0, 0, 0);
    m_loadMore = new QPushButton(QStringLiteral("Charger plus"), m_footer);
    m_loadMore->setObjectName(QStringLiteral("historyLoadMore"));
    m_loadMore->setProperty("variant", QStringLiteral("outline"));
    connect(m_loadMore, &QPushButton::clicked, this, [this] { (void)_loadMore(); });
    fl->addStretch(1);
    fl->addWidget(m_loadMore);
    fl->addStretch(1);
    lp->addWidget(m_footer);
    m_body->addWidget(listPage);
    return m_body;
}

SaleDetailsSheet* SalesHistoryScreen::detailsSheet() const {
    return m_sheet.data();
}

// Reports the visible page by casting the stack's current index back to BodyPage.
SalesHistoryScreen::BodyPage SalesHistoryScreen::bodyPage() const {
    return static_cast<BodyPage>(m_body->currentIndex());
}

// The order of checks is loading, then error text, then an empty model, else the list. While a
// further page loads, the load-more button is disabled and relabelled.
void SalesHistoryScreen::_updateChrome() {
    m_clear->setVisible(!m_searchText.trimmed().isEmpty());
    BodyPage page = BodyPage::list;
    if (m_loading)
        page = BodyPage::loading;
    else if (!m_error->text().isEmpty())
        page = BodyPage::error;
    else if (m_model->size() == 0)
        page = BodyPage::empty;
    m_body->setCurrentIndex(static_cast<int>(page));
    m_footer->setVisible(m_hasMore);
    m_loadMore->setText(m_loadingMore ? QStringLiteral("Chargement...")
                                      : QStringLiteral("Charger plus"));
    m_loadMore->setEnabled(!m_loadingMore);
}

void SalesHistoryScreen::_applyPadding() {
    // Side and top padding depend on the window width; the bottom margin stays at 8.
    const int pad = static_cast<int>(Responsive::pagePadding(WindowLayout::widthOf(this)));
    layout()->setContentsMargins(pad, pad, pad, 8);
}

void SalesHistoryScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Reapplied on each resize as well as on window layout changes.
    _applyPadding();
}

void SalesHistoryScreen::keyPressEvent(QKeyEvent* event) {
    // F5 stands for pulling the list down.
    if (event->key() == Qt::Key_F5) {
        (void)_loadInitial();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<void> SalesHistoryScreen::_readRole() {
    // The QPointer detects destruction during the await; the local shared_ptr keeps the backend
    // alive for as long as the coroutine runs.
    QPointer<SalesHistoryScreen> self(this);
    std::shared_ptr<SalesHistoryBackend> backend = m_backend;
    // A role that cannot be read shows neither profits nor manager actions.
    const bool mayManage = co_await shop::readManagerRight(backend->getRole());
    if (!self) co_return;
    // One right governs both profits and refunds. Sheets take these flags when they open, so only
    // sheets opened after this line see the result.
    m_showProfits = m_mayRefund = mayManage;
}

QCoro::Task<void> SalesHistoryScreen::_loadInitial() {
    QPointer<SalesHistoryScreen> self(this);
    // Each initial load takes a new generation; a load or page request started earlier sees a
    // different number when it resumes and drops its result.
    const int generation = ++m_loadGeneration;
    m_loading = true;
    m_loadingMore = false;
    m_error->clear();
    m_hasMore = true;
    // The model is emptied at once, so rows from the previous search or filter are never shown
    // under the new one.
    m_model->reset({});
    _updateChrome();
    std::shared_ptr<SalesHistoryBackend> backend = m_backend;
    std::vector<SaleWithClient> rows;
    QString error;
    try {
        // Asks for one row more than a page, from offset 0, with the search text as typed and the
        // current filter.
        rows =
            co_await backend->listSales(SalesHistoryRules::kPageAsk, 0, m_searchText, m_typeFilter);
    } catch (...) {
        // Every exception becomes error text, so a failed load cannot escape the detached
        // coroutine.
        error = errorText(std::current_exception());
    }
    // If the screen is gone or a newer load has started, nothing is touched.
    if (!self || generation != m_loadGeneration) co_return;
    m_loading = false;
    if (!error.isEmpty()) {
        m_error->setText(QStringLiteral("Erreur: ") + error);
        // An error hides the load-more footer.
        m_hasMore = false;
    } else {
        SalesHistoryRules::Page page = SalesHistoryRules::takePage(std::move(rows));
        m_hasMore = page.hasMore;
        m_model->reset(std::move(page.shown));
    }
    _updateChrome();
}

QCoro::Task<void> SalesHistoryScreen::_loadMore() {
    // Ignores repeated clicks, a list with no further page and any overlap with an initial load in
    // progress.
    if (m_loadingMore || !m_hasMore || m_loading) co_return;
    QPointer<SalesHistoryScreen> self(this);
    // Not incremented: a page request only checks that no initial load has started since it began.
    const int generation = m_loadGeneration;
    m_loadingMore = true;
    _updateChrome();
    std::shared_ptr<SalesHistoryBackend> backend = m_backend;
    std::optional<std::vector<SaleWithClient>> rows;
    try {
        // The offset is the number of rows already shown; after a first page of 50, the query
        // starts at the 51st row.
        rows = co_await backend->listSales(SalesHistoryRules::kPageAsk, m_model->size(),
                                           m_searchText, m_typeFilter);
    } catch (...) {
        rows.reset();  // nothing shown; the button comes back
    }
    if (!self || generation != m_loadGeneration) co_return;
    m_loadingMore = false;
    // On failure hasMore keeps its earlier value.
    if (rows) {
        SalesHistoryRules::Page page = SalesHistoryRules::takePage(std::move(*rows));
        m_hasMore = page.hasMore;
        m_model->append(std::move(page.shown));
    }
    _updateChrome();
}

QCoro::Task<void> SalesHistoryScreen::_showDetails(int row) {
    // Rows out of range, and a second click while details are loading, are ignored.
    if (row < 0 || row >= m_model->size() || m_openingDetails) co_return;
    QPointer<SalesHistoryScreen> self(this);
    // Copied, because the model may be reset during the await, and a reference into it would then
    // dangle.
    const SaleWithClient sale = m_model->at(row);
    m_openingDetails = true;
    std::shared_ptr<SalesHistoryBackend> backend = m_backend;
    SaleDetailsData details;
    // runScreenAction returns false when the action does not succeed; the lambda fills details
    // through a reference to this frame's local.
    const bool ok = co_await runScreenAction(
        this, QStringLiteral("Erreur: "),
        [&]() -> QCoro::Task<void> { details = co_await backend->loadDetails(sale.sale.id); });
    if (!self) co_return;
    // Cleared before the ok check, so a failed load does not block later clicks.
    m_openingDetails = false;
    if (!ok) co_return;
    // Only one sheet is kept: an open one is closed before the new one is made.
    if (m_sheet) m_sheet->close();
    auto* sheet =
        new SaleDetailsSheet(sale, std::move(details), m_showProfits, m_mayRefund, m_backend, this);
    connect(sheet, &SaleDetailsSheet::refundRequested, this,
            [this](const SaleWithClient& s) { (void)_confirmRefund(s); });
    m_sheet = sheet;
    sheet->open();
}

QCoro::Task<void> SalesHistoryScreen::_confirmRefund(SaleWithClient sale) {
    // The right is checked again here, so no sheet can refund without it.
    if (!m_mayRefund) {
        MessageBar::show(this, QStringLiteral("Seul un administrateur peut rembourser une vente."));
        co_return;
    }
    // Uses the sale as the sheet passed it; a fully refunded sale is turned away with a message.
    if (sale.sale.isFullyRefunded()) {
        MessageBar::show(this, QStringLiteral("Cette vente est déjà remboursée."));
        co_return;
    }
    // Two quick clicks on two sheets must not refund twice.
    if (m_refunding) co_return;
    QPointer<SalesHistoryScreen> self(this);
    // BusyScope is given m_refunding and stays alive until this coroutine ends, across both the
    // dialog and the refund.
    BusyScope busy(this, m_refunding);
    // Built field by field: GCC 12 rejects braced lists inside a coroutine here.
    DialogSpec spec;
    spec.title = QStringLiteral("Rembourser la vente ?");
    spec.text = SalesHistoryRules::refundConfirmationText(sale.sale);
    spec.buttons.append(DialogButton{QStringLiteral("Annuler"), DialogButton::Kind::text});
    spec.buttons.append(
        DialogButton{QStringLiteral("Rembourser"), DialogButton::Kind::destructive});
    spec.objectName = QStringLiteral("refundConfirmDialog");
    const int answer = co_await Dialogs::message(this, spec);
    // Button index 1 is the destructive "Rembourser"; any other answer cancels.
    if (!self || answer != 1) co_return;
    std::shared_ptr<SalesHistoryBackend> backend = m_backend;
    // The refund and the quiet sync run as one action. The sync is declared never to throw, so ok
    // reflects the refund.
    const bool ok = co_await runScreenAction(this, QStringLiteral("Remboursement impossible : "),
                                             [&]() -> QCoro::Task<void> {
                                                 co_await backend->refundSale(sale.sale.id);
                                                 co_await backend->syncIfOnline();
                                             });
    if (!self || !ok) co_return;
    // After a successful refund, the list reloads from the first page, so the card shows its new
    // refund state.
    MessageBar::show(this, QStringLiteral("Vente remboursée. Stock restauré."));
    (void)_loadInitial();
}

}  // namespace zivora
