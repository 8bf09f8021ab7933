#include "modules/clients/clients_screen.h"

#include "modules/stock/shop_format.h"
#include "shared_ui/icons.h"
#include "shared_ui/theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace zivora {

ClientsScreen::ClientsScreen(std::shared_ptr<ClientsBackend> backend, bool pushed, QWidget* parent)
    : PartnerRegisterScreen({QStringLiteral("Clients"), QStringLiteral("Nom client"),
                             QStringLiteral("person"), QStringLiteral("Ajouter client"),
                             QStringLiteral("Aucun client."), QStringLiteral("person"), 3.4},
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
    connect(m_importButton, &QPushButton::clicked, this, [this] {
        if (m_openImport) m_openImport();
    });
    _headerRow()->addWidget(m_importButton);
    _start();
    (void)_readRole();
}

void ClientsScreen::setOpenImport(std::function<void()> openImport) {
    m_openImport = std::move(openImport);
    m_importButton->setVisible(m_manager && m_openImport);
}

QCoro::Task<void> ClientsScreen::_readRole() {
    QPointer<ClientsScreen> self(this);
    const bool mayManage = co_await shop::readManagerRight(m_backend->getRole());
    if (!self) co_return;
    m_manager = mayManage;
    m_importButton->setVisible(m_manager && m_openImport);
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
