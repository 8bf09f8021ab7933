#pragma once

#include "modules/clients/card_list.h"
#include "modules/clients/clients_backend.h"

#include <QWidget>

#include <memory>

class QLabel;
class QStackedWidget;

namespace zivora {

// The client debts, newest first, with "Payer" for managers.
class ClientDebtsScreen : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, empty, list };

    ClientDebtsScreen(std::shared_ptr<ClientsBackend> backend, bool pushed,
                      QWidget* parent = nullptr);

    State state() const { return m_state; }
    bool mayPay() const { return m_mayPay; }
    CardListView* cards() const { return m_cards; }
    CardListModel* model() const { return m_model; }
    QLabel* emptyText() const { return m_empty; }

    // The card text of a debt, as the list shows it.
    static CardItem cardOf(const ClientDebt& debt, const QString& clientName, bool mayPay);

    QCoro::Task<void> _payDebt(QString debtId);

public Q_SLOTS:
    void reload();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _applyLayout();
    QCoro::Task<void> _start();
    QCoro::Task<void> _load();
    QCoro::Task<bool> _pay(const QString& debtId, double amount);

    std::shared_ptr<ClientsBackend> m_backend;
    bool m_mayPay = false;
    bool m_started = false;
    int m_generation = 0;
    State m_state = State::loading;
    std::vector<ClientDebt> m_debts;
    QWidget* m_column = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_empty = nullptr;
    CardListView* m_cards = nullptr;
    CardListModel* m_model = nullptr;
};

}  // namespace zivora
