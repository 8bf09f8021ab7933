#pragma once

#include "data/models/models.h"

#include <QDialog>

#include <optional>
#include <vector>

class QLineEdit;
class QListView;

namespace zivora {

class ProductFilterProxy;
class ProductTableModel;

// "Choisir un produit": a search over every product, each row with its purchase
// price; a tap picks the product.
class PurchaseProductDialog : public QDialog {
    Q_OBJECT
public:
    PurchaseProductDialog(std::vector<Product> products, QWidget* parent);

    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    ProductFilterProxy* listed() const { return m_proxy; }
    const std::optional<Product>& chosen() const { return m_chosen; }

private:
    QLineEdit* m_search = nullptr;
    QListView* m_list = nullptr;
    ProductTableModel* m_model = nullptr;
    ProductFilterProxy* m_proxy = nullptr;
    std::optional<Product> m_chosen;
};

}  // namespace zivora
