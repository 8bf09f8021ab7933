#pragma once

#include "modules/clients/clients_backend.h"
#include "modules/clients/partner_register_screen.h"

#include <functional>
#include <memory>

class QPushButton;

namespace zivora {

// The client register with its quick add form.
class ClientsScreen : public PartnerRegisterScreen {
    Q_OBJECT
public:
    ClientsScreen(std::shared_ptr<ClientsBackend> backend, bool pushed, QWidget* parent = nullptr);

    // "Importer des clients", offered to managers once set.
    void setOpenImport(std::function<void()> openImport);
    QPushButton* importButton() const { return m_importButton; }

protected:
    QCoro::Task<std::vector<CardItem>> _list() override;
    void _add(const QString& name, const QString& phone) override;
    void _requestSync() override { m_backend->requestSync(); }

private:
    QCoro::Task<void> _readRole();

    std::shared_ptr<ClientsBackend> m_backend;
    std::function<void()> m_openImport;
    QPushButton* m_importButton = nullptr;
    bool m_manager = false;
};

}  // namespace zivora
