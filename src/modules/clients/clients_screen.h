#pragma once

#include "modules/clients/clients_backend.h"
#include "modules/clients/partner_register_screen.h"

#include <functional>
#include <memory>

class QPushButton;

namespace zivora {

// The client register with its quick add form. Managers also set each client's credit
// limit: in the add form, and from a client's card or table row.
class ClientsScreen : public PartnerRegisterScreen {
    Q_OBJECT
public:
    ClientsScreen(std::shared_ptr<ClientsBackend> backend, bool pushed, QWidget* parent = nullptr);

    // "Importer des clients", offered to managers once set.
    void setOpenImport(std::function<void()> openImport);
    QPushButton* importButton() const { return m_importButton; }
    bool isManager() const { return m_manager; }
    // The limit dialog of the client listed at `row` (managers only).
    QCoro::Task<void> editCreditLimit(int row);

    // The list's words for a client's limit: "Plafond HTG 5,000 · Reste : HTG 2,500", or
    // "Pas de plafond".
    static QString limitText(const std::optional<double>& limit, double openDebt);

protected:
    QCoro::Task<std::vector<CardItem>> _list() override;
    void _add(const QString& name, const QString& phone) override;
    void _requestSync() override { m_backend->requestSync(); }
    void _rowChosen(int row) override;

private:
    QCoro::Task<void> _readRole();

    std::shared_ptr<ClientsBackend> m_backend;
    std::function<void()> m_openImport;
    QPushButton* m_importButton = nullptr;
    bool m_manager = false;
    std::vector<Client> m_clients;  // as listed
};

}  // namespace zivora
