/*
 * Records a purchase from a supplier as a list of product lines, open only to users whom the role
 * check allows. A stacked widget holds three pages in a fixed order: loading, refusal and form.
 * _start picks page 1 or 2 once the role and the supplier and product lists arrive. The lines live
 * in m_draft, and every change to it goes through _refreshLines, which rebuilds all rows and the
 * total. _submit asks the draft whether the purchase may go, runs _record with the button
 * disabled, then empties the draft and calls onClose on success.
 */
#include "modules/fournisseurs/supplier_purchase_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/responsive.h"
#include "core/role_permissions.h"
#include "modules/fournisseurs/purchase_product_dialog.h"
#include "modules/stock/shop_dialog.h"
#include "modules/stock/shop_format.h"
#include "shared_ui/async_action.h"
#include "shared_ui/card.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/page_states.h"
#include "shared_ui/theme.h"
#include "shared_ui/window_layout.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zivora {

namespace {
// A 34×34 flat tool button with a 20 px icon in the text colour, used for the minus, plus and
// delete controls of each line.
QToolButton* smallButton(QWidget* parent, const QString& icon, const QString& name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(Icons::icon(icon, theme::rgb(theme::kText), 20));
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(34, 34);
    return b;
}
}  // namespace

SupplierPurchaseScreen::SupplierPurchaseScreen(std::shared_ptr<SuppliersBackend> backend,
                                               std::function<void()> onClose, bool pushed,
                                               QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)), m_onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("supplierPurchaseScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (!pushed) {
        auto* title = new QLabel(QStringLiteral("Achat fournisseur"), this);
        title->setObjectName(QStringLiteral("screenTitle"));
        title->setFont(Fonts::text(24, 800));
        title->setProperty("tone", QStringLiteral("title"));
        title->setContentsMargins(24, 24, 24, 0);
        outer->addWidget(title);
    }
    // Page order matters: _start switches by index, 1 for the refusal and 2 for the form.
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);
    auto* loading = makeLoadingPage(m_pages, LoadingPlacement::centred);
    m_pages->addWidget(loading);
    m_refusal = new QLabel(
        QStringLiteral("Seul un administrateur peut enregistrer des achats fournisseurs."),
        m_pages);
    m_refusal->setObjectName(QStringLiteral("refusalText"));
    m_refusal->setAlignment(Qt::AlignCenter);
    m_refusal->setWordWrap(true);
    m_refusal->setMargin(24);
    m_refusal->setFont(Fonts::text(16, 600));
    m_refusal->setProperty("tone", QStringLiteral("muted"));
    m_pages->addWidget(m_refusal);
    m_pages->addWidget(_buildForm());
    _applyLayout();
    // The layout is applied once now, again each time the window layout reports a change, and on
    // every resize.
    WindowLayout::follow(this, [this] { _applyLayout(); });
    // Run before any line exists, this shows the empty-list text and a zero total.
    _refreshLines();
    (void)_start();
}

QWidget* SupplierPurchaseScreen::_buildForm() {
    // The nesting is scroll area, page, a centring row, then m_formColumn; _applyLayout relies on
    // m_formColumn's parent being the page whose layout takes the padding.
    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    auto* centre = new QHBoxLayout(page);
    m_formColumn = new QWidget(page);
    shop::addCentredColumn(centre, m_formColumn);
    auto* column = new QVBoxLayout(m_formColumn);
    column->setContentsMargins(0, 0, 0, 0);

    auto* card = new Card(m_formColumn);
    auto* cv = new QVBoxLayout(card);
    cv->setContentsMargins(16, 16, 16, 16);
    cv->setSpacing(10);
    m_choices = new QGridLayout;
    m_choices->setSpacing(10);
    cv->addLayout(m_choices);
    const shop::SupplierChoices choices = shop::supplierChoices(card);
    m_supplier = choices.supplier.box;
    m_supplierCell = choices.supplier.cell;
    m_type = choices.type.box;
    m_typeCell = choices.type.cell;
    // Cash is added first, so it becomes the current choice of the empty combo and a purchase
    // defaults to COMPTANT.
    m_type->addItem(QStringLiteral("Achat comptant"), QStringLiteral("COMPTANT"));
    m_type->addItem(QStringLiteral("Achat à crédit"), QStringLiteral("CREDIT"));
    m_note = shop::filledField(card, QStringLiteral("noteField"),
                               QStringLiteral("Description (optionnel)"), QStringLiteral("notes"));
    cv->addWidget(m_note);
    column->addWidget(card);

    auto* heading = new QLabel(QStringLiteral("Produits"), m_formColumn);
    heading->setFont(Fonts::text(17, 700));
    heading->setProperty("tone", QStringLiteral("title"));
    column->addWidget(heading);
    // Shown in place of m_linesBox while the draft is empty.
    m_noLines = new QLabel(QStringLiteral("Aucun produit ajoute."), m_formColumn);
    m_noLines->setObjectName(QStringLiteral("noLinesText"));
    m_noLines->setFont(Fonts::text(14, 500));
    m_noLines->setProperty("tone", QStringLiteral("muted"));
    column->addWidget(m_noLines);
    m_linesBox = new Card(m_formColumn);
    m_lines = new QVBoxLayout(m_linesBox);
    m_lines->setContentsMargins(12, 6, 6, 6);
    m_lines->setSpacing(0);
    column->addWidget(m_linesBox);

    m_total = new QLabel(m_formColumn);
    m_total->setObjectName(QStringLiteral("totalLabel"));
    m_total->setFont(Fonts::text(18, 800));
    m_total->setProperty("tone", QStringLiteral("title"));
    column->addWidget(m_total);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_addLine = new QPushButton(Icons::icon(QStringLiteral("add"), theme::rgb(theme::kPrimary), 20),
                                QStringLiteral("Ajouter produit"), m_formColumn);
    m_addLine->setObjectName(QStringLiteral("addLineButton"));
    m_addLine->setProperty("variant", QStringLiteral("outline"));
    connect(m_addLine, &QPushButton::clicked, this, [this] { (void)_addProductLine(); });
    m_submit = new QPushButton(Icons::icon(QStringLiteral("check"), Qt::white, 20),
                               QStringLiteral("Valider achat"), m_formColumn);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    // Clicks while a save is running are ignored here, and again inside _submit.
    connect(m_submit, &QPushButton::clicked, this, [this] {
        if (!m_saving) (void)_submit();
    });
    buttons->addWidget(m_addLine, 1);
    buttons->addWidget(m_submit, 1);
    column->addLayout(buttons);
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

void SupplierPurchaseScreen::_applyLayout() {
    const double w = WindowLayout::widthOf(this);
    const bool tablet = Responsive::isTablet(w);
    const int pad = static_cast<int>(Responsive::pagePadding(w));
    // Padding, width cap and spacing are recomputed from the current width on every call.
    m_formColumn->parentWidget()->layout()->setContentsMargins(pad, pad, pad, pad);
    m_formColumn->setMaximumWidth(static_cast<int>(Responsive::contentMaxWidth(w)));
    m_formColumn->layout()->setSpacing(static_cast<int>(Responsive::sectionSpacing(w)));
    // The grid is rebuilt only when the tablet flag flips, and m_twoPerRow starting at -1 forces
    // the first placement. At tablet width the type cell sits at (0,1) beside the supplier;
    // otherwise it sits at (1,0) beneath it.
    if (m_twoPerRow != static_cast<int>(tablet)) {
        m_twoPerRow = tablet;
        m_choices->removeWidget(m_supplierCell);
        m_choices->removeWidget(m_typeCell);
        m_choices->addWidget(m_supplierCell, 0, 0);
        m_choices->addWidget(m_typeCell, tablet ? 0 : 1, tablet ? 1 : 0);
    }
}

void SupplierPurchaseScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _applyLayout();
}

QWidget* SupplierPurchaseScreen::lineRow(int index) const {
    // itemAt gives null past the end, so an out-of-range index yields nullptr.
    QLayoutItem* item = m_lines->itemAt(index);
    return item ? item->widget() : nullptr;
}

void SupplierPurchaseScreen::_refreshLines() {
    // Every row leaves the layout at once but is deleted later: this runs from a row's own minus,
    // plus or delete click, and deleting now would destroy the sender in the middle of its own
    // signal.
    while (QLayoutItem* item = m_lines->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const auto& lines = m_draft.lines();
    // Each row's buttons capture its index i; that stays right because any change to the draft
    // rebuilds every row with fresh indices.
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const SupplierPurchaseLine& line = lines[static_cast<size_t>(i)];
        auto* row = new QWidget(m_linesBox);
        row->setObjectName(QStringLiteral("purchaseLine"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 6, 0, 6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new QLabel(line.product.nom, row);
        name->setFont(Fonts::text(15, 600));
        name->setProperty("tone", QStringLiteral("title"));
        name->setWordWrap(true);
        auto* detail = new QLabel(PurchaseDraft::lineText(line), row);
        detail->setObjectName(QStringLiteral("lineDetail"));
        detail->setFont(Fonts::text(13, 500));
        detail->setProperty("tone", QStringLiteral("muted"));
        detail->setWordWrap(true);
        texts->addWidget(name);
        texts->addWidget(detail);
        h->addLayout(texts, 1);
        auto* minus = smallButton(row, QStringLiteral("remove"), QStringLiteral("minusButton"));
        auto* quantity = new QLabel(QString::number(line.quantity), row);
        quantity->setFont(Fonts::text(15, 700));
        quantity->setMinimumWidth(28);
        quantity->setAlignment(Qt::AlignCenter);
        auto* plus = smallButton(row, QStringLiteral("add"), QStringLiteral("plusButton"));
        auto* remove = smallButton(row, QStringLiteral("delete"), QStringLiteral("deleteButton"));
        remove->setIcon(Icons::icon(QStringLiteral("delete"), theme::rgb(theme::kDanger), 20));
        h->addWidget(minus);
        h->addWidget(quantity);
        h->addWidget(plus);
        h->addWidget(remove);
        connect(minus, &QToolButton::clicked, this, [this, i] {
            m_draft.minus(i);
            _refreshLines();
        });
        connect(plus, &QToolButton::clicked, this, [this, i] {
            m_draft.plus(i);
            _refreshLines();
        });
        connect(remove, &QToolButton::clicked, this, [this, i] {
            m_draft.remove(i);
            _refreshLines();
        });
        m_lines->addWidget(row);
    }
    // An empty draft shows only the placeholder, and any line shows the box instead; the total is
    // read from the draft on each rebuild, so it matches the rows drawn.
    m_noLines->setVisible(lines.empty());
    m_linesBox->setVisible(!lines.empty());
    m_total->setText(QStringLiteral("Total achat: ") + shop::moneyText(m_draft.total()));
}

QCoro::Task<void> SupplierPurchaseScreen::_start() {
    QPointer<SupplierPurchaseScreen> self(this);
    const bool mayManage = co_await shop::readManagerRight(m_backend->getRole());
    // A screen closed while the role was read stops here, before any widget is touched.
    if (!self) co_return;
    m_mayPurchase = mayManage;
    // A refused user stays on the refusal page, and the lists are never loaded.
    if (!m_mayPurchase) {
        m_state = State::refused;
        m_pages->setCurrentIndex(1);
        co_return;
    }
    std::vector<Supplier> suppliers;
    std::vector<Product> products;
    // The lists are read in turn. A failure leaves both lists empty, or only the products, and is
    // just logged; the form still opens, and adding a product then reports that none exists.
    try {
        suppliers = co_await m_backend->listSuppliers();
        products = co_await m_backend->listProducts();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "purchase lists not loaded:" << errorText(e);
    }
    if (!self) co_return;
    for (const Supplier& s : suppliers) m_supplier->addItem(s.nom, s.id);
    // No supplier is preselected, so submitting passes an empty id to the draft until one is
    // chosen.
    m_supplier->setCurrentIndex(-1);
    m_products = std::move(products);
    m_state = State::form;
    m_pages->setCurrentIndex(2);
}

QCoro::Task<void> SupplierPurchaseScreen::_addProductLine() {
    QPointer<SupplierPurchaseScreen> self(this);
    // The method is public, so it repeats the right check and shows only a message without the
    // right.
    if (!m_mayPurchase) {
        MessageBar::show(this, QStringLiteral("Action reservee a un administrateur."));
        co_return;
    }
    if (m_products.empty()) {
        MessageBar::show(this, QStringLiteral("Ajoutez d abord un produit."));
        co_return;
    }
    auto* picker = new PurchaseProductDialog(m_products, this);
    QPointer<PurchaseProductDialog> pickerGuard(picker);
    // The guard tells whether the picker still exists after the await; a cancel, a closed screen
    // or no chosen product all end here without a line.
    const int picked = co_await Dialogs::run(picker);
    if (!self || picked != QDialog::Accepted || !pickerGuard || !pickerGuard->chosen()) co_return;
    // The product is copied out before the next dialog, so nothing later depends on the picker.
    const Product product = *pickerGuard->chosen();

    auto* ask =
        new ShopFormDialog(this, QStringLiteral("Quantite - ") + product.nom,
                           QStringLiteral("purchaseQuantityDialog"), QStringLiteral("Ajouter"));
    ask->addField(QStringLiteral("quantityField"), QStringLiteral("Quantite"), QStringLiteral("1"),
                  true);
    const auto texts = co_await ShopFormDialog::ask(ask);
    if (!self || !texts || texts->isEmpty()) co_return;
    // Text that does not read as a whole number becomes 0, so it is dropped without a message,
    // like any count at or below zero: "3" adds 3, while "abc" or "-2" adds nothing.
    const qint64 quantity = shop::readWhole(texts->at(0)).value_or(0);
    if (quantity <= 0) co_return;
    addLine(product, quantity);
}

// The same path the dialogs end in: the draft takes the line, then the rows are redrawn.
void SupplierPurchaseScreen::addLine(const Product& product, qint64 quantity) {
    m_draft.add(product, quantity);
    _refreshLines();
}

void SupplierPurchaseScreen::_setSaving(bool saving) {
    // The flag blocks a second submit, and the disabled button with its working text shows that
    // the save is running.
    m_saving = saving;
    m_submit->setEnabled(!saving);
    m_submit->setText(saving ? QStringLiteral("Traitement...") : QStringLiteral("Valider achat"));
}

// Not a coroutine: the values are copied here, outside any awaiting frame.
QCoro::Task<bool> SupplierPurchaseScreen::_record() {
    // Each value is read from the widgets now, and the lambda captures only these copies and the
    // shared backend, so later edits or a closed screen do not change what is recorded.
    auto backend = m_backend;
    const QString supplierId = m_supplier->currentData().toString();
    const QString type = m_type->currentData().toString();
    const QString note = m_note->text();
    const std::vector<SupplierPurchaseLine> lines = m_draft.lines();
    return runScreenAction(this, QStringLiteral("Erreur: "),
                           [backend, supplierId, type, note, lines] {
                               return shop::runNow([=] {
                                   // requestSync runs only if recordPurchase returns without
                                   // throwing; a throw skips the sync and is left to
                                   // runScreenAction.
                                   backend->recordPurchase(supplierId, type, note, lines);
                                   backend->requestSync();
                               });
                           });
}

QCoro::Task<void> SupplierPurchaseScreen::_submit() {
    QPointer<SupplierPurchaseScreen> self(this);
    // Stops a second call while a save runs, whatever triggered it.
    if (m_saving) co_return;
    // Given the right and the chosen supplier id, the draft returns a reason not to record, if
    // any; that reason is shown instead of saving.
    if (const auto refusal = m_draft.refusal(m_mayPurchase, m_supplier->currentData().toString())) {
        MessageBar::show(this, *refusal);
        co_return;
    }
    _setSaving(true);
    const bool ok = co_await _record();
    // If the screen went away during the save, nothing else is touched.
    if (!self) co_return;
    _setSaving(false);
    // On failure the draft, note and choices stay, so the purchase can be sent again.
    if (!ok) co_return;
    // On success only the lines and note are cleared; supplier and type keep their choice.
    m_draft.clear();
    m_note->clear();
    _refreshLines();
    MessageBar::show(this, QStringLiteral("Achat enregistre."));
    // An empty onClose is skipped.
    if (m_onClose) m_onClose();
}

}  // namespace zivora
