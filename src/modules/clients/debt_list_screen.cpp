/*
 * Provides a base screen for debt lists: a title, an optional header, and a stack switching
 * between loading, empty and card pages. Subclasses supply the cards through _loadCards(), the
 * payment through _payment(), a possible refusal through _payRefusal() and the sync through
 * _requestSync(); the texts struct gives titles, dialog names and messages. reload() loads only
 * once m_ready is set, and a generation counter keeps a late load from overwriting a newer one.
 */
#include "modules/clients/debt_list_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/responsive.h"
#include "modules/stock/shop_dialog.h"
#include "modules/stock/shop_format.h"
#include "shared_ui/async_action.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/page_states.h"
#include "shared_ui/window_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zivora {

DebtListScreen::DebtListScreen(DebtListTexts texts, bool pushed, QWidget* parent)
    : QWidget(parent), m_texts(std::move(texts)) {
    setObjectName(m_texts.objectName);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(this);
    shop::addCentredColumn(outer, m_column);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setSpacing(m_texts.spacing);
    m_columnLayout->addWidget(makeScreenTitle(m_texts.title, pushed, m_column));

    m_pages = new QStackedWidget(m_column);
    m_loading = makeLoadingPage(m_pages);
    m_pages->addWidget(m_loading);
    m_empty = makeEmptyText(m_texts.emptyText, m_pages);
    m_pages->addWidget(m_empty);
    m_model = new CardListModel({}, this);
    m_cards = new CardListView(m_pages);
    m_cards->setObjectName(QStringLiteral("debtCards"));
    m_cards->setModel(m_model);
    // The row is checked against the model's count before its debt id is read.
    connect(m_cards->cardDelegate(), &CardDelegate::buttonClicked, this, [this](int row) {
        if (row >= 0 && row < m_model->count()) (void)_payDebt(m_model->item(row).id);
    });
    m_pages->addWidget(m_cards);
    m_columnLayout->addWidget(m_pages, 1);
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, &DebtListScreen::reload);
    // Redoes padding, header and grid when the window layout changes, as well as on resize.
    WindowLayout::follow(this, [this] { _applyLayout(); });
}

void DebtListScreen::_setHeader(QWidget* header) {
    // Index 1 places the header right after the title and before the pages.
    m_columnLayout->insertWidget(1, header);
}

void DebtListScreen::_applyLayout() {
    const double w = WindowLayout::widthOf(this);
    const bool tablet = Responsive::isTablet(w);
    const int pad = static_cast<int>(Responsive::pagePadding(w));
    m_column->layout()->setContentsMargins(pad, pad, pad, pad);
    m_column->setMaximumWidth(static_cast<int>(Responsive::contentMaxWidth(w)));
    // Lets the subclass arrange its header for the tablet or narrow layout before the grid is set.
    _layoutHeader(tablet);
    // Tablets get two columns at ratio 1.85; otherwise one column at ratio 100, so height comes
    // from the minimum or the card content.
    m_cards->setGrid(tablet ? 2 : 1, tablet ? 1.85 : 100.0, m_texts.cardMinHeight,
                     static_cast<int>(Responsive::gridSpacing(w)));
}

void DebtListScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _applyLayout();
}

void DebtListScreen::reload() {
    // Ignored until the subclass sets m_ready, so F5 before that starts no load.
    if (m_ready) (void)_load();
}

QCoro::Task<void> DebtListScreen::_load() {
    QPointer<DebtListScreen> self(this);
    // Each load takes a new generation; an older load finishing later sees a mismatch and drops
    // its result.
    const int generation = ++m_generation;
    m_state = State::loading;
    m_pages->setCurrentWidget(m_loading);
    std::vector<CardItem> items;
    try {
        items = co_await _loadCards();
    } catch (const std::exception& e) {
        // An unreadable list shows as empty; the next change reloads it.
        qCWarning(lcUi) << "debts not loaded:" << errorText(e);
    }
    // A destroyed screen or a newer load makes this result stale.
    if (!self || generation != m_generation) co_return;
    m_model->setItems(std::move(items));
    m_state = m_model->count() == 0 ? State::empty : State::list;
    m_pages->setCurrentWidget(m_state == State::empty ? static_cast<QWidget*>(m_empty)
                                                      : static_cast<QWidget*>(m_cards));
}

QCoro::Task<bool> DebtListScreen::_pay(const QString& debtId, double amount) {
    // The subclass builds the payment call; runScreenAction runs it with the error prefix and its
    // bool tells _payDebt() whether to go on.
    std::function<void()> payment = _payment(debtId, amount);
    return runScreenAction(this, QStringLiteral("Erreur: "),
                           [payment] { return shop::runNow(payment); });
}

QCoro::Task<void> DebtListScreen::_payDebt(QString debtId) {
    QPointer<DebtListScreen> self(this);
    // A refusal from the subclass is shown instead of the dialog.
    if (const auto refusal = _payRefusal()) {
        MessageBar::show(this, *refusal);
        co_return;
    }
    auto* dialog = new ShopFormDialog(this, m_texts.payTitle, m_texts.payDialogName,
                                      QStringLiteral("Valider"));
    dialog->guardDecimalComma(dialog->addField(QStringLiteral("amountField"),
                                               QStringLiteral("Montant (HTG)"), QString(), true));
    const auto texts = co_await ShopFormDialog::ask(dialog);
    // A closed screen, a cancelled dialog or no field text ends here.
    if (!self || !texts || texts->isEmpty()) co_return;
    const auto amount = shop::readDecimal(texts->at(0));
    // Unreadable, zero and negative amounts are dropped without a message; the negated test also
    // drops NaN.
    if (!amount || !(*amount > 0)) co_return;
    const bool ok = co_await _pay(debtId, *amount);
    if (!self || !ok) co_return;
    _requestSync();
    // An empty paid message shows nothing; the list reloads either way.
    if (!m_texts.paidMessage.isEmpty()) MessageBar::show(this, m_texts.paidMessage);
    reload();
}

}  // namespace zivora
