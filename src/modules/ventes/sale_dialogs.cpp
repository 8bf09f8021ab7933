/*
 * Builds the two small card dialogs of the sale screen: a product search over a
 * ProductCatalogModel drawn with row delegates, and a quantity-and-discount entry. The search
 * dialog filters as the user types, swaps the list for an empty-state label when nothing matches,
 * and closes with a product id through choose(), which click, activation and Enter in the search
 * field all reach. The quantity dialog checks neither field itself; its accessors expose the
 * fields and buttons.
 */
#include "modules/ventes/sale_dialogs.h"

#include "modules/ventes/product_catalog_model.h"
#include "shared_ui/fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zivora {

namespace {
QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty("tone", QStringLiteral("caption"));
    l->setFont(Fonts::text(13, 600));
    return l;
}
}  // namespace

ProductSearchDialog::ProductSearchDialog(const std::vector<Product>& products, QWidget* parent)
    : CardDialog(QStringLiteral("Selectionner un produit"), parent),
      m_model(new ProductCatalogModel(this)) {
    setObjectName(QStringLiteral("productSearchDialog"));
    m_model->setProducts(products);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("productSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher produit..."));
    m_search->setClearButtonEnabled(true);
    body()->addWidget(m_search);

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("productSearchList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ProductRowDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body()->addWidget(m_list, 1);
    m_empty = new QLabel(QStringLiteral("Aucun produit trouve."), this);
    m_empty->setProperty("tone", QStringLiteral("muted"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setVisible(m_model->rowCount() == 0);
    body()->addWidget(m_empty, 1);

    auto* close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setProperty("variant", QStringLiteral("text"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    body()->addWidget(close, 0, Qt::AlignRight);

    // Only one of the list and the empty label is visible at a time; the constructor sets the
    // label's starting state the same way.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->setFilter(text);
        const bool none = m_model->rowCount() == 0;
        m_list->setVisible(!none);
        m_empty->setVisible(none);
    });
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { choose(index.row()); });
    connect(m_list, &QListView::activated, this,
            [this](const QModelIndex& index) { choose(index.row()); });
    // Enter in the search field takes the first match.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        // Enter with no match does nothing and leaves the dialog open.
        if (m_model->rowCount() > 0) choose(0);
    });

    // 500 wide where it fits, else 95 % of the window; 70 % of its height, 280..420.
    const QWidget* w = parent ? parent->window() : nullptr;
    const int ww = w ? w->width() : 800;
    const int wh = w ? w->height() : 600;
    // E.g. a 1024×768 window gives width 500 and height clamp(537, 280, 420) = 420, so a fixed
    // 532×540 dialog; a 400×500 window gives 380 and 350, so 412×470.
    const int width = ww >= 520 ? 500 : int(ww * 0.95);
    const int height = std::clamp(int(wh * 0.7), 280, 420);
    setFixedSize(width + 32, height + 120);
    m_search->setFocus();
}

// An invalid row gives an empty id, which is ignored so the dialog stays open.
void ProductSearchDialog::choose(int row) {
    const QString id = m_model->productIdAt(row);
    if (id.isEmpty()) return;
    m_chosen = id;
    accept();
}

QuantityDialog::QuantityDialog(const QString& productName, QWidget* parent)
    : CardDialog(QStringLiteral("Quantite - ") + productName, parent) {
    setObjectName(QStringLiteral("quantityDialog"));
    body()->addWidget(caption(QStringLiteral("Quantite"), this));
    // Prefilled with "1" and fully selected, so typing a number replaces it; the input hints only
    // shape on-screen keyboards and no validator limits what is typed.
    m_quantity = new QLineEdit(QStringLiteral("1"), this);
    m_quantity->setObjectName(QStringLiteral("quantityField"));
    m_quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    m_quantity->selectAll();
    body()->addWidget(m_quantity);
    body()->addWidget(caption(QStringLiteral("Remise (HTG, optionnel)"), this));
    m_discount = new QLineEdit(this);
    m_discount->setObjectName(QStringLiteral("discountField"));
    m_discount->setPlaceholderText(QStringLiteral("0"));
    m_discount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    body()->addWidget(m_discount);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Annuler"), this);
    m_cancel->setProperty("variant", QStringLiteral("text"));
    m_add = new QPushButton(QStringLiteral("Ajouter"), this);
    m_add->setDefault(true);
    row->addWidget(m_cancel);
    row->addWidget(m_add);
    body()->addSpacing(4);
    body()->addLayout(row);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &QDialog::accept);
    // Enter in either field accepts, the same as Ajouter, which is also the default button.
    connect(m_quantity, &QLineEdit::returnPressed, this, &QDialog::accept);
    connect(m_discount, &QLineEdit::returnPressed, this, &QDialog::accept);
    setMinimumWidth(360);
    m_quantity->setFocus();
}

}  // namespace zivora
