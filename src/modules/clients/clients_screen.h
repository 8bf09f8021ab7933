#pragma once

#include "modules/clients/clients_backend.h"
#include "modules/clients/partner_register_screen.h"

#include <memory>

namespace zivora {

// The client register with its quick add form.
class ClientsScreen : public PartnerRegisterScreen {
    Q_OBJECT
public:
    ClientsScreen(std::shared_ptr<ClientsBackend> backend, bool pushed, QWidget* parent = nullptr);

protected:
    QCoro::Task<std::vector<CardItem>> _list() override;
    void _add(const QString& name, const QString& phone) override;
    void _requestSync() override { m_backend->requestSync(); }

private:
    std::shared_ptr<ClientsBackend> m_backend;
};

}  // namespace zivora
