/*
 * Declares the add-product page, a widget whose m_state moves among loading, refused and form. Its
 * pages sit in a QStackedWidget. Each form field has a cell, an input and an error label, kept in
 * three arrays of AddProductForm::kCount entries indexed by AddProductForm::Field; field() and
 * fieldError() read those arrays directly. Start-up, saving and the backend add are coroutines
 * returning QCoro::Task. Layout reacts to resizes through resizeEvent together with the two-column
 * and placed flags.
 */
#pragma once

#include "modules/stock/product_rules.h"
#include "modules/stock/stock_backend.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace zivora {
class ScanListener;
}

namespace zivora {

// The add-product form: creates a product, or tops up the one with that name.
// Only managers see the form.
class AddProductScreen : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, refused, form };

    // `onClose` is called after a save (the shell closes the pushed page).
    AddProductScreen(std::shared_ptr<StockBackend> backend, std::function<void()> onClose,
                     QWidget* parent = nullptr);
    ~AddProductScreen() override;

    State state() const { return m_state; }
    bool isSaving() const { return m_saving; }
    bool isTwoColumns() const { return m_twoColumns; }
    // No bounds check is made, so f must be a field below AddProductForm::kCount.
    QLineEdit* field(AddProductForm::Field f) const { return m_fields[f]; }
    QLabel* fieldError(AddProductForm::Field f) const { return m_errors[f]; }
    ScanListener* scanner() const { return m_scanner; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* refusalText() const { return m_refusal; }

    // Public so a caller can await a save; isSaving() reports the m_saving flag that _setSaving
    // changes.
    QCoro::Task<void> _save();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildForm();
    void _placeFields();
    void _setSaving(bool saving);
    AddProductForm _form() const;
    QCoro::Task<void> _start();
    QCoro::Task<bool> _addProduct(const AddProductForm& form);

    std::shared_ptr<StockBackend> m_backend;
    std::function<void()> m_onClose;
    State m_state = State::loading;
    bool m_manager = false;
    bool m_saving = false;
    bool m_twoColumns = false;
    bool m_placed = false;

    QStackedWidget* m_pages = nullptr;
    QLabel* m_refusal = nullptr;
    QWidget* m_formPage = nullptr;
    QWidget* m_formColumn = nullptr;
    QGridLayout* m_grid = nullptr;
    // The three per-field arrays start as nullptr through their {} initialisers and are indexed by
    // AddProductForm::Field.
    std::array<QWidget*, AddProductForm::kCount> m_cells{};
    std::array<QLineEdit*, AddProductForm::kCount> m_fields{};
    std::array<QLabel*, AddProductForm::kCount> m_errors{};
    ScanListener* m_scanner = nullptr;
    QPushButton* m_save = nullptr;
};

}  // namespace zivora
