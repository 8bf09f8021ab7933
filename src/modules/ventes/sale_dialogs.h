#pragma once

#include "data/models/models.h"
#include "shared_ui/card_dialog.h"

#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace zivora {

class ProductCatalogModel;

// "Selectionner un produit": the products whose name contains the search text;
// a click on a row closes the dialog with that product.
class ProductSearchDialog : public CardDialog {
    Q_OBJECT
public:
    ProductSearchDialog(const std::vector<Product>& products, QWidget* parent);
    QString chosenProductId() const { return m_chosen; }
    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    QLabel* emptyText() const { return m_empty; }
    ProductCatalogModel* model() const { return m_model; }
    void choose(int row);

private:
    ProductCatalogModel* m_model;
    QLineEdit* m_search;
    QListView* m_list;
    QLabel* m_empty;
    QString m_chosen;
};

// "Quantite - <name>": the quantity (prefilled 1) and an optional discount.
class QuantityDialog : public CardDialog {
    Q_OBJECT
public:
    QuantityDialog(const QString& productName, QWidget* parent);
    QLineEdit* quantityField() const { return m_quantity; }
    QLineEdit* discountField() const { return m_discount; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QLineEdit* m_quantity;
    QLineEdit* m_discount;
    QPushButton* m_add;
    QPushButton* m_cancel;
};

}  // namespace zivora
