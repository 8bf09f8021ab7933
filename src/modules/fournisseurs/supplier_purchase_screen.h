#pragma once

#include "modules/fournisseurs/purchase_draft.h"
#include "modules/fournisseurs/suppliers_backend.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace zivora {

// A purchase from a supplier: product lines at purchase prices, recorded as one
// supplier debt and one stock entry per line. Managers only.
class SupplierPurchaseScreen : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, refused, form };

    // `onClose` is called after a recorded purchase (the shell closes a pushed page).
    SupplierPurchaseScreen(std::shared_ptr<SuppliersBackend> backend, std::function<void()> onClose,
                           bool pushed, QWidget* parent = nullptr);

    State state() const { return m_state; }
    bool isSaving() const { return m_saving; }
    const PurchaseDraft& draft() const { return m_draft; }
    QLabel* refusalText() const { return m_refusal; }
    QComboBox* supplierChoice() const { return m_supplier; }
    QComboBox* typeChoice() const { return m_type; }
    QLineEdit* noteField() const { return m_note; }
    QLabel* totalLabel() const { return m_total; }
    QLabel* noLinesText() const { return m_noLines; }
    QPushButton* addLineButton() const { return m_addLine; }
    QPushButton* submitButton() const { return m_submit; }
    QWidget* lineRow(int index) const;

    // Appends a line as the product and quantity dialogs do.
    void addLine(const Product& product, qint64 quantity);
    const std::vector<Product>& products() const { return m_products; }

    QCoro::Task<void> _addProductLine();
    QCoro::Task<void> _submit();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _buildForm();
    void _applyLayout();
    void _refreshLines();
    void _setSaving(bool saving);
    QCoro::Task<void> _start();
    QCoro::Task<bool> _record();

    std::shared_ptr<SuppliersBackend> m_backend;
    std::function<void()> m_onClose;
    State m_state = State::loading;
    bool m_mayPurchase = false;
    bool m_saving = false;
    int m_twoPerRow = -1;
    PurchaseDraft m_draft;
    std::vector<Product> m_products;

    QStackedWidget* m_pages = nullptr;
    QLabel* m_refusal = nullptr;
    QWidget* m_formColumn = nullptr;
    QGridLayout* m_choices = nullptr;
    QComboBox* m_supplier = nullptr;
    QComboBox* m_type = nullptr;
    QWidget* m_supplierCell = nullptr;  // the drop-downs under their captions
    QWidget* m_typeCell = nullptr;
    QLineEdit* m_note = nullptr;
    QLabel* m_noLines = nullptr;
    QWidget* m_linesBox = nullptr;
    QVBoxLayout* m_lines = nullptr;
    QLabel* m_total = nullptr;
    QPushButton* m_addLine = nullptr;
    QPushButton* m_submit = nullptr;
};

}  // namespace zivora
