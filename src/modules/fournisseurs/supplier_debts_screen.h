/*
 * Declares the supplier debt screen, a DebtListScreen subclass that holds the suppliers backend
 * and the form widgets its constructor builds. The accessors expose those widgets, and the
 * overrides give the base its card loader, payment closure, sync and header layout.
 */
#pragma once

#include "modules/clients/debt_list_screen.h"
#include "modules/fournisseurs/suppliers_backend.h"

#include <memory>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zivora {

// Purchases entered by hand and every supplier debt, with "Payer" on owed ones.
class SupplierDebtsScreen : public DebtListScreen {
    Q_OBJECT
public:
    SupplierDebtsScreen(std::shared_ptr<SuppliersBackend> backend, bool pushed,
                        QWidget* parent = nullptr);

    QComboBox* supplierChoice() const { return m_supplier; }
    QComboBox* typeChoice() const { return m_type; }
    QLineEdit* descriptionField() const { return m_description; }
    QLineEdit* amountField() const { return m_amount; }
    QLabel* amountHint() const { return m_amountHint; }
    QPushButton* addButton() const { return m_add; }

    // Static, so a card can be built from a debt without a screen.
    static CardItem cardOf(const SupplierDebt& debt);

    void _addDebt();

protected:
    QCoro::Task<std::vector<CardItem>> _loadCards() override;
    std::function<void()> _payment(const QString& debtId, double amount) override;
    void _requestSync() override { m_backend->requestSync(); }
    void _layoutHeader(bool tablet) override;

private:
    QWidget* _buildForm(QWidget* parent);
    QCoro::Task<void> _loadSuppliers();

    std::shared_ptr<SuppliersBackend> m_backend;
    // -1 until the first _layoutHeader call, then 1 for two cells per row and 0 for one.
    int m_twoPerRow = -1;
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
};

}  // namespace zivora
