/*
 * Specialises the partner register screen for clients: each card lists a phone and a credit-limit
 * text, and managers also get a Plafond button, an import button and a credit-limit field in the
 * add form. The role is read asynchronously after construction; until it arrives the screen acts
 * as for a non-manager, and once a manager is confirmed it reloads so the cards gain their button.
 * _list() keeps the clients it listed in m_clients, so a row from a card or table maps back to a
 * client in editCreditLimit().
 */
#include "modules/clients/clients_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/money_text.h"
#include "core/role_permissions.h"
#include "data/models/credit_limit.h"
#include "modules/stock/shop_dialog.h"
#include "modules/stock/shop_format.h"
#include "shared_ui/icons.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/theme.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace zivora {

namespace {

// Shared by the add form's field and the limit dialog.
const QString kLimitLabel = QStringLiteral("Plafond de crédit (HTG, optionnel)");

// A blank text is no limit; anything else must read as an amount.
std::optional<std::optional<double>> readLimit(const QString& text) {
    // Outer empty means unreadable, inner empty means no limit: a blank text gives an empty limit,
    // an unreadable one nullopt, a readable amount that amount.
    if (text.trimmed().isEmpty()) return std::optional<double>();
    const auto amount = shop::readDecimal(text);
    if (!amount) return std::nullopt;
    return std::optional<double>(*amount);
}

}  // namespace

ClientsScreen::ClientsScreen(std::shared_ptr<ClientsBackend> backend, bool pushed, QWidget* parent)
    : PartnerRegisterScreen(
          {QStringLiteral("Clients"), QStringLiteral("Nom client"), QStringLiteral("person"),
           QStringLiteral("Ajouter client"), QStringLiteral("Aucun client."),
           QStringLiteral("person"), 3.4, QStringLiteral("PLAFOND DE CRÉDIT")},
          pushed, parent),
      m_backend(std::move(backend)) {
    setObjectName(QStringLiteral("clientsScreen"));
    m_importButton = new QPushButton(QStringLiteral("Importer des clients"), this);
    m_importButton->setObjectName(QStringLiteral("importClientsButton"));
    m_importButton->setProperty("variant", QStringLiteral("outline"));
    m_importButton->setIcon(
        Icons::icon(QStringLiteral("upload_file"), theme::rgb(theme::kPrimary), 20));
    m_importButton->setCursor(Qt::PointingHandCursor);
    m_importButton->hide();
    // Does nothing until setOpenImport() has given an action.
    connect(m_importButton, &QPushButton::clicked, this, [this] {
        if (m_openImport) m_openImport();
    });
    _headerRow()->addWidget(m_importButton);
    _addExtraField(QStringLiteral("creditLimitField"), kLimitLabel,
                   QStringLiteral("account_balance_wallet"));
    _start();
    (void)_readRole();
}

void ClientsScreen::setOpenImport(std::function<void()> openImport) {
    m_openImport = std::move(openImport);
    // The button shows only when both the manager right and an import action are present,
    // whichever arrives last.
    m_importButton->setVisible(m_manager && m_openImport);
}

QCoro::Task<void> ClientsScreen::_readRole() {
    QPointer<ClientsScreen> self(this);
    std::optional<QString> role;
    try {
        role = co_await m_backend->getRole();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "role not read:" << errorText(e);
    }
    if (!self) co_return;
    m_manager = canManageProductsRole(role);
    m_importButton->setVisible(m_manager && m_openImport);
    // The limit field in the add form follows the same right.
    _showExtraField(m_manager);
    // The cards get their "Plafond" button.
    if (m_manager) reload();
}

QString ClientsScreen::limitText(const std::optional<double>& limit, double openDebt) {
    if (!limit) return QStringLiteral("Pas de plafond");
    // The limit in HTG, then what remains of it given the open debt.
    return QStringLiteral("Plafond %1 · %2")
        .arg(htgText(*limit), creditRemainingText(*limit, openDebt));
}

QCoro::Task<std::vector<CardItem>> ClientsScreen::_list() {
    QPointer<ClientsScreen> self(this);
    std::vector<Client> clients = co_await m_backend->listClients();
    const std::vector<ClientDebt> debts = co_await m_backend->listDebts();
    QHash<QString, double> owed;
    // Only positive balances add to a client's open debt; a client with none gets 0 from value().
    for (const ClientDebt& d : debts)
        if (d.soldeRestant > 0) owed[d.clientId] += d.soldeRestant;
    std::vector<CardItem> items;
    items.reserve(clients.size());
    // If the screen is gone, manager is false and m_clients is left alone; the items are still
    // returned.
    const bool manager = self && m_manager;
    for (const Client& c : clients)
        items.push_back({c.id,
                         QStringLiteral("person"),
                         c.nom,
                         {c.telephone, limitText(c.plafondCredit, owed.value(c.id))},
                         manager ? QStringLiteral("Plafond") : QString(),
                         manager ? QStringLiteral("edit") : QString(),
                         {}});
    if (self) m_clients = std::move(clients);
    co_return items;
}

void ClientsScreen::_add(const QString& name, const QString& phone) {
    std::optional<double> limit;
    // Non-managers, or a screen without the extra field, add the client with no limit.
    if (m_manager && extraField()) {
        const auto read = readLimit(extraField()->text());
        // Throwing stops before addClient(), so an unreadable limit adds no client.
        if (!read) throw AppException(QStringLiteral("Plafond de crédit : montant invalide."));
        limit = *read;
    }
    m_backend->addClient(name, phone, limit);
}

// Choosing a card or row opens its limit dialog.
void ClientsScreen::_rowChosen(int row) {
    (void)editCreditLimit(row);
}

QCoro::Task<void> ClientsScreen::editCreditLimit(int row) {
    QPointer<ClientsScreen> self(this);
    // The row is checked against m_clients, the list as last loaded.
    if (!m_manager || row < 0 || row >= static_cast<int>(m_clients.size())) co_return;
    // A copy, so a reload while the dialog is open cannot change the client being edited.
    const Client client = m_clients[static_cast<size_t>(row)];
    auto* dialog =
        new ShopFormDialog(this, QStringLiteral("Plafond de crédit"),
                           QStringLiteral("creditLimitDialog"), QStringLiteral("Enregistrer"));
    dialog->addText(client.nom);
    QLineEdit* field = dialog->addField(
        QStringLiteral("creditLimitEdit"), kLimitLabel,
        client.plafondCredit ? shop::exactNumberText(*client.plafondCredit) : QString(), true);
    dialog->guardDecimalComma(field);
    const auto texts = co_await ShopFormDialog::ask(dialog);
    if (!self || !texts || texts->isEmpty()) co_return;
    const auto limit = readLimit(texts->at(0));
    try {
        // A blank field clears the limit by passing an empty optional.
        if (!limit) throw AppException(QStringLiteral("Plafond de crédit : montant invalide."));
        m_backend->setCreditLimit(client.id, *limit);
    } catch (const std::exception& e) {
        MessageBar::show(this, QStringLiteral("Erreur: ") + errorText(e));
        co_return;
    }
    // Sync and reload run only after the limit was stored without an error.
    m_backend->requestSync();
    MessageBar::show(this, QStringLiteral("Plafond de crédit enregistré."));
    reload();
}

}  // namespace zivora
