/*
 * A product picker dialog: a search field filters a ProductFilterProxy over a ProductTableModel of
 * the given products. A list view draws each row through PurchaseRowDelegate, with the name over
 * the purchase price. A click stores that row's product in m_chosen and accepts the dialog; Fermer
 * rejects it and leaves m_chosen empty.
 */
#include "modules/fournisseurs/purchase_product_dialog.h"

#include "modules/stock/product_table_model.h"
#include "modules/stock/shop_format.h"
#include "shared_ui/fonts.h"
#include "shared_ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace zivora {

namespace {
// Name over "Prix achat: 150 HTG".
class PurchaseRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Assumes the index comes from a ProductFilterProxy, as set in the constructor, and reads the
    // product through it by row. The rect is inset by 12 and 6; the top half gets the elided name
    // and the lower half, from the centre down, gets the price in muted text.
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* proxy = static_cast<const ProductFilterProxy*>(index.model());
        const Product& product = proxy->productAt(index.row());
        // save and restore keep this row's pen and font changes out of other rows.
        p->save();
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, QColor(0xF0, 0xF5, 0xFF));
        p->setPen(theme::rgb(theme::kFieldBorder));
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        const QRect r = option.rect.adjusted(12, 6, -12, -6);
        p->setFont(Fonts::text(15, 600));
        p->setPen(theme::rgb(theme::kText));
        p->drawText(QRect(r.left(), r.top(), r.width(), r.height() / 2),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(product.nom, Qt::ElideRight, r.width()));
        p->setFont(Fonts::text(13, 500));
        p->setPen(theme::rgb(theme::kTextMuted));
        p->drawText(QRect(r.left(), r.center().y(), r.width(), r.height() / 2),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("Prix achat: ") + shop::moneyText(product.prixAchat));
        p->restore();
    }
    // Every row gets a fixed 240 by 56, which matches setUniformItemSizes in the constructor.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {240, 56};
    }
};
}  // namespace

PurchaseProductDialog::PurchaseProductDialog(std::vector<Product> products, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("purchaseProductDialog"));
    setWindowTitle(QStringLiteral("Choisir un produit"));
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    setMinimumWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(10);
    auto* title = new QLabel(windowTitle(), this);
    title->setFont(Fonts::text(19, 700));
    title->setProperty("tone", QStringLiteral("title"));
    column->addWidget(title);
    m_search = shop::filledField(this, QStringLiteral("purchaseSearch"),
                                 QStringLiteral("Rechercher"), QStringLiteral("search"));
    column->addWidget(m_search);

    // Clicks and the delegate both see proxy rows, so they look products up through m_proxy, not
    // m_model.
    m_model = new ProductTableModel(this);
    m_model->setProducts(std::move(products));
    m_proxy = new ProductFilterProxy(this);
    m_proxy->setSourceModel(m_model);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("purchaseProducts"));
    m_list->setModel(m_proxy);
    m_list->setItemDelegate(new PurchaseRowDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // 45 % of the window's height, held between 200 and 260.
    const QWidget* window = parent ? parent->window() : nullptr;
    // Example: a 500 px window gives 225, which is kept; a 400 px window gives 180, which is
    // raised to 200; with no parent the height is 240.
    const int h = window ? static_cast<int>(window->height() * 0.45) : 240;
    m_list->setFixedHeight(std::clamp(h, 200, 260));
    column->addWidget(m_list);
    // Trimmed here: the list's own search keeps the text as typed.
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_proxy->setSearch(t.trimmed()); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // The product is stored before accept, so chosen() holds it once the dialog's exec
        // returns.
        m_chosen = m_proxy->productAt(index.row());
        accept();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    column->addLayout(buttons);
}

}  // namespace zivora
