#pragma once

#include "modules/clients/card_list.h"
#include "modules/fournisseurs/suppliers_backend.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace zivora {

// Purchases entered by hand and every supplier debt, with "Payer" on owed ones.
class SupplierDebtsScreen : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, empty, list };

    SupplierDebtsScreen(std::shared_ptr<SuppliersBackend> backend, bool pushed,
                        QWidget* parent = nullptr);

    State state() const { return m_state; }
    QComboBox* supplierChoice() const { return m_supplier; }
    QComboBox* typeChoice() const { return m_type; }
    QLineEdit* descriptionField() const { return m_description; }
    QLineEdit* amountField() const { return m_amount; }
    QLabel* amountHint() const { return m_amountHint; }
    QPushButton* addButton() const { return m_add; }
    CardListModel* model() const { return m_model; }
    CardListView* cards() const { return m_cards; }

    static CardItem cardOf(const SupplierDebt& debt);

    void _addDebt();
    QCoro::Task<void> _payDebt(QString debtId);

public Q_SLOTS:
    void reload();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildForm(QWidget* parent);
    void _applyLayout();
    QCoro::Task<void> _loadSuppliers();
    QCoro::Task<void> _load();
    QCoro::Task<bool> _pay(const QString& debtId, double amount);

    std::shared_ptr<SuppliersBackend> m_backend;
    State m_state = State::loading;
    int m_generation = 0;
    int m_twoPerRow = -1;
    QWidget* m_column = nullptr;
    QWidget* m_formCard = nullptr;
    QGridLayout* m_formGrid = nullptr;
    QComboBox* m_supplier = nullptr;
    QComboBox* m_type = nullptr;
    QWidget* m_supplierCell = nullptr;  // the drop-downs under their captions
    QWidget* m_typeCell = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_amount = nullptr;
    QLabel* m_amountHint = nullptr;
    QWidget* m_amountCell = nullptr;
    QPushButton* m_add = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_empty = nullptr;
    CardListView* m_cards = nullptr;
    CardListModel* m_model = nullptr;
};

}  // namespace zivora
