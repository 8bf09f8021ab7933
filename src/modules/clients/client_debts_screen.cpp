#include "modules/clients/client_debts_screen.h"

#include "modules/stock/shop_format.h"
#include "shared_ui/fonts.h"

#include <QHash>
#include <QLabel>
#include <QPointer>

namespace zivora {

ClientDebtsScreen::ClientDebtsScreen(std::shared_ptr<ClientsBackend> backend, bool pushed,
                                     QWidget* parent)
    : DebtListScreen(
          {
              .objectName = QStringLiteral("clientDebtsScreen"),
              .title = QStringLiteral("Dettes Clients"),
              .emptyText = QStringLiteral("Aucune dette client."),
              .payTitle = QStringLiteral("Enregistrer paiement client"),
              .payDialogName = QStringLiteral("payClientDebtDialog"),
              .paidMessage = QStringLiteral("Paiement enregistre."),
              .spacing = 12,
              .cardMinHeight = 150,
          },
          pushed, parent),
      m_backend(std::move(backend)) {
    auto* note = new QLabel(QStringLiteral("Les dettes sont creees lors des ventes a credit. "
                                           "Utilisez Payer pour enregistrer un paiement."),
                            _column());
    note->setFont(Fonts::text(13));
    note->setProperty("tone", QStringLiteral("muted"));
    note->setWordWrap(true);
    _setHeader(note);
    _applyLayout();
    (void)_start();
}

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

// The right to pay is read first: the cards' buttons depend on it.
QCoro::Task<void> ClientDebtsScreen::_start() {
    QPointer<ClientDebtsScreen> self(this);
    const bool mayManage = co_await shop::readManagerRight(m_backend->getRole());
    if (!self) co_return;
    m_mayPay = mayManage;
    _setReady();
    co_await _load();
}

QCoro::Task<std::vector<CardItem>> ClientDebtsScreen::_loadCards() {
    const auto backend = m_backend;
    const bool mayPay = m_mayPay;
    const std::vector<Client> clients = co_await backend->listClients();
    const std::vector<ClientDebt> debts = co_await backend->listDebts();
    QHash<QString, QString> names;
    for (const Client& c : clients) names.insert(c.id, c.nom);
    std::vector<CardItem> items;
    items.reserve(debts.size());
    for (const ClientDebt& d : debts)
        items.push_back(cardOf(d, names.value(d.clientId, QStringLiteral("Client")), mayPay));
    co_return items;
}

std::function<void()> ClientDebtsScreen::_payment(const QString& debtId, double amount) {
    return [backend = m_backend, debtId, amount] { backend->payDebt(debtId, amount); };
}

std::optional<QString> ClientDebtsScreen::_payRefusal() const {
    if (m_mayPay) return std::nullopt;
    return QStringLiteral("Action reservee a un administrateur.");
}

}  // namespace zivora
