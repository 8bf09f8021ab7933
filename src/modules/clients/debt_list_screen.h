#pragma once

#include "modules/clients/card_list.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace zivora {

// The words and sizes by which the client and the supplier debts differ.
struct DebtListTexts {
    QString objectName;     // the screen's
    QString title;          // "Dettes Clients"
    QString emptyText;      // "Aucune dette client."
    QString payTitle;       // the payment dialog's title
    QString payDialogName;  // its object name
    QString paidMessage;    // said after a payment; nothing when empty
    int spacing = 12;       // between the title, the header and the list
    int cardMinHeight = 150;
};

// A list of debts as cards, newest first, with "Payer" on the cards that offer it:
// the loading, empty and list states, the layout by width and the payment dialog.
// The client and the supplier debts screens add their header and their data.
class DebtListScreen : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, empty, list };

    State state() const { return m_state; }
    CardListView* cards() const { return m_cards; }
    CardListModel* model() const { return m_model; }
    QLabel* emptyText() const { return m_empty; }

    QCoro::Task<void> _payDebt(QString debtId);

public Q_SLOTS:
    // Loads the list again; nothing before the screen is ready to load.
    void reload();

protected:
    DebtListScreen(DebtListTexts texts, bool pushed, QWidget* parent);

    // The cards, from the data as it is now. Runs on after the screen may have
    // gone: it must not touch the screen after its first co_await.
    virtual QCoro::Task<std::vector<CardItem>> _loadCards() = 0;
    // The payment as a closure that keeps what it needs alive.
    virtual std::function<void()> _payment(const QString& debtId, double amount) = 0;
    virtual void _requestSync() = 0;
    // Said instead of the payment dialog when the user may not pay.
    virtual std::optional<QString> _payRefusal() const { return std::nullopt; }
    // The header's own arrangement at this width class.
    virtual void _layoutHeader(bool tablet) { Q_UNUSED(tablet); }

    // Puts `header` between the title and the list.
    void _setHeader(QWidget* header);
    QWidget* _column() const { return m_column; }
    void _applyLayout();
    void _setReady() { m_ready = true; }
    QCoro::Task<void> _load();

    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<bool> _pay(const QString& debtId, double amount);

    DebtListTexts m_texts;
    bool m_ready = false;
    int m_generation = 0;
    State m_state = State::loading;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_empty = nullptr;
    CardListView* m_cards = nullptr;
    CardListModel* m_model = nullptr;
};

}  // namespace zivora
