#include "modules/clients/clients_screen.h"

namespace zivora {

ClientsScreen::ClientsScreen(std::shared_ptr<ClientsBackend> backend, bool pushed, QWidget* parent)
    : PartnerRegisterScreen({QStringLiteral("Clients"), QStringLiteral("Nom client"),
                             QStringLiteral("person"), QStringLiteral("Ajouter client"),
                             QStringLiteral("Aucun client."), QStringLiteral("person"), 3.4},
                            pushed, parent),
      m_backend(std::move(backend)) {
    setObjectName(QStringLiteral("clientsScreen"));
    _start();
}

QCoro::Task<std::vector<CardItem>> ClientsScreen::_list() {
    const std::vector<Client> clients = co_await m_backend->listClients();
    std::vector<CardItem> items;
    items.reserve(clients.size());
    for (const Client& c : clients)
        items.push_back({c.id, QStringLiteral("person"), c.nom, {c.telephone}, {}, {}, {}});
    co_return items;
}

void ClientsScreen::_add(const QString& name, const QString& phone) {
    m_backend->addClient(name, phone);
}

}  // namespace zivora
