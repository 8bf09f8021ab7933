/*
 * Builds the client debts screen: a title, a note, and a stack that switches between a loading
 * page, an empty text and the card list. On construction it reads the manager right, then loads
 * clients and debts, joins each debt to its client's name and turns it into a card through
 * cardOf(). A card's Payer button opens an amount dialog, runs the payment through the backend,
 * requests a sync and reloads. A generation counter lets only the newest load fill the list.
 */
#include "modules/clients/client_debts_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/responsive.h"
#include "core/role_permissions.h"
#include "modules/stock/shop_dialog.h"
#include "modules/stock/shop_format.h"
#include "shared_ui/async_action.h"
#include "shared_ui/fonts.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/page_states.h"
#include "shared_ui/theme.h"
#include "shared_ui/window_layout.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zivora {

ClientDebtsScreen::ClientDebtsScreen(std::shared_ptr<ClientsBackend> backend, bool pushed,
                                     QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)) {
    setObjectName(QStringLiteral("clientDebtsScreen"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(this);
    // Puts the column in the middle of the screen; _applyLayout() caps its width.
    shop::addCentredColumn(outer, m_column);
    auto* column = new QVBoxLayout(m_column);
    column->setSpacing(12);
    auto* title = makeScreenTitle(QStringLiteral("Dettes Clients"), pushed, m_column);
    column->addWidget(title);
    auto* note = new QLabel(QStringLiteral("Les dettes sont creees lors des ventes a credit. "
                                           "Utilisez Payer pour enregistrer un paiement."),
                            m_column);
    note->setFont(Fonts::text(13));
    note->setProperty("tone", QStringLiteral("muted"));
    note->setWordWrap(true);
    column->addWidget(note);

    m_pages = new QStackedWidget(m_column);
    m_loading = makeLoadingPage(m_pages);
    m_pages->addWidget(m_loading);
    m_empty = makeEmptyText(QStringLiteral("Aucune dette client."), m_pages);
    m_pages->addWidget(m_empty);
    m_model = new CardListModel({}, this);
    m_cards = new CardListView(m_pages);
    m_cards->setObjectName(QStringLiteral("debtCards"));
    m_cards->setModel(m_model);
    // The row is checked against the model's current count before its debt id is read.
    connect(m_cards->cardDelegate(), &CardDelegate::buttonClicked, this, [this](int row) {
        if (row >= 0 && row < m_model->count()) (void)_payDebt(m_model->item(row).id);
    });
    m_pages->addWidget(m_cards);
    column->addWidget(m_pages, 1);
    // F5 reloads the list, once the first load has been started.
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, &ClientDebtsScreen::reload);
    _applyLayout();
    // Redoes the padding and grid whenever the window layout changes, as well as on resize.
    WindowLayout::follow(this, [this] { _applyLayout(); });
    (void)_start();
}

// The title joins client name and description; the lines show paid and remaining. A Payer button
// appears only when a balance remains and the user may pay, otherwise the card shows Solde, so a
// paid debt and one the user may not pay look alike.
CardItem ClientDebtsScreen::cardOf(const ClientDebt& debt, const QString& clientName, bool mayPay) {
    CardItem it;
    it.id = debt.id;
    it.icon = QStringLiteral("receipt");
    it.title = clientName + QStringLiteral(" - ") + debt.description;
    it.lines = {QStringLiteral("Paye: ") + shop::moneyText(debt.montantPaye),
                QStringLiteral("Solde: ") + shop::moneyText(debt.soldeRestant)};
    if (debt.soldeRestant > 0 && mayPay) {
        it.button = QStringLiteral("Payer");
        it.buttonIcon = QStringLiteral("payments");
    } else {
        it.settled = QStringLiteral("Solde");
    }
    return it;
}

void ClientDebtsScreen::_applyLayout() {
    const double w = WindowLayout::widthOf(this);
    const int pad = static_cast<int>(Responsive::pagePadding(w));
    m_column->layout()->setContentsMargins(pad, pad, pad, pad);
    m_column->setMaximumWidth(static_cast<int>(Responsive::contentMaxWidth(w)));
    const bool tablet = Responsive::isTablet(w);
    // Tablets get two columns at ratio 1.85; otherwise one column at ratio 100, so height comes
    // from the 150 minimum or the card content.
    m_cards->setGrid(tablet ? 2 : 1, tablet ? 1.85 : 100.0, 150,
                     static_cast<int>(Responsive::gridSpacing(w)));
}

void ClientDebtsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _applyLayout();
}

QCoro::Task<void> ClientDebtsScreen::_start() {
    QPointer<ClientDebtsScreen> self(this);
    // The right is read before the first load so the cards built there already know whether to
    // show Payer.
    const bool mayManage = co_await shop::readManagerRight(m_backend->getRole());
    // The screen may have been destroyed while waiting; self is null then.
    if (!self) co_return;
    m_mayPay = mayManage;
    // Until this is set reload() does nothing, so F5 during the role read starts no load.
    m_started = true;
    co_await _load();
}

void ClientDebtsScreen::reload() {
    if (m_started) (void)_load();
}

QCoro::Task<void> ClientDebtsScreen::_load() {
    QPointer<ClientDebtsScreen> self(this);
    // Each load takes a new generation; an older load finishing later sees a mismatch and drops
    // its result.
    const int generation = ++m_generation;
    m_state = State::loading;
    m_pages->setCurrentWidget(m_loading);
    std::vector<Client> clients;
    std::vector<ClientDebt> debts;
    // If either call throws, debts stay empty and the screen shows the empty page.
    try {
        clients = co_await m_backend->listClients();
        debts = co_await m_backend->listDebts();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "debts not loaded:" << errorText(e);
    }
    if (!self || generation != m_generation) co_return;
    // Client names by id; a debt whose client is not listed shows as Client.
    QHash<QString, QString> names;
    for (const Client& c : clients) names.insert(c.id, c.nom);
    std::vector<CardItem> items;
    items.reserve(debts.size());
    for (const ClientDebt& d : debts)
        items.push_back(cardOf(d, names.value(d.clientId, QStringLiteral("Client")), m_mayPay));
    m_debts = std::move(debts);
    m_model->setItems(std::move(items));
    m_state = m_model->count() == 0 ? State::empty : State::list;
    m_pages->setCurrentWidget(m_state == State::empty ? static_cast<QWidget*>(m_empty)
                                                      : static_cast<QWidget*>(m_cards));
}

QCoro::Task<bool> ClientDebtsScreen::_pay(const QString& debtId, double amount) {
    auto backend = m_backend;
    // The backend pointer, id and amount are captured by value, so the action holds no reference
    // to this screen's members.
    return runScreenAction(this, QStringLiteral("Erreur: "), [backend, debtId, amount] {
        return shop::runNow([=] { backend->payDebt(debtId, amount); });
    });
}

QCoro::Task<void> ClientDebtsScreen::_payDebt(QString debtId) {
    QPointer<ClientDebtsScreen> self(this);
    // Users without the right get a message instead of the dialog.
    if (!m_mayPay) {
        MessageBar::show(this, QStringLiteral("Action reservee a un administrateur."));
        co_return;
    }
    auto* dialog =
        new ShopFormDialog(this, QStringLiteral("Enregistrer paiement client"),
                           QStringLiteral("payClientDebtDialog"), QStringLiteral("Valider"));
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
    // Sync is requested only after a successful payment, then the list reloads to show the new
    // balance.
    m_backend->requestSync();
    MessageBar::show(this, QStringLiteral("Paiement enregistre."));
    reload();
}

}  // namespace zivora
