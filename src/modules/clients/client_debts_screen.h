#pragma once

#include "modules/clients/clients_backend.h"
#include "modules/clients/debt_list_screen.h"

#include <memory>

namespace zivora {

// The client debts, newest first, with "Payer" for managers.
class ClientDebtsScreen : public DebtListScreen {
    Q_OBJECT
public:
    ClientDebtsScreen(std::shared_ptr<ClientsBackend> backend, bool pushed,
                      QWidget* parent = nullptr);

    bool mayPay() const { return m_mayPay; }

    // The card text of a debt, as the list shows it.
    static CardItem cardOf(const ClientDebt& debt, const QString& clientName, bool mayPay);

protected:
    QCoro::Task<std::vector<CardItem>> _loadCards() override;
    std::function<void()> _payment(const QString& debtId, double amount) override;
    void _requestSync() override { m_backend->requestSync(); }
    std::optional<QString> _payRefusal() const override;

private:
    QCoro::Task<void> _start();

    std::shared_ptr<ClientsBackend> m_backend;
    bool m_mayPay = false;
};

}  // namespace zivora
