/*
 * Shows a form for adding a product to stock, or a refusal for users who are not managers, in a
 * stack of three pages: loading (0), refusal (1) and the scrolling form (2). The constructor
 * builds every page and starts _start, which awaits the role and switches to the form or the
 * refusal. The fields sit in a grid of one or two columns chosen from the window width, and they
 * are placed again on resize. Saving reads the fields into an AddProductForm, shows each field's
 * error, and runs the backend add through runScreenAction. Only when that succeeds does it request
 * a sync and call the close callback.
 */
#include "modules/stock/add_product_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/responsive.h"
#include "core/role_permissions.h"
#include "data/models/barcode.h"
#include "modules/stock/shop_format.h"
#include "shared_ui/async_action.h"
#include "shared_ui/card.h"
#include "shared_ui/fonts.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/page_states.h"
#include "shared_ui/scan_listener.h"
#include "shared_ui/theme.h"
#include "shared_ui/window_layout.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zivora {

namespace {
// One form field: object name, caption, icon, suffix, and whether numeric input hints apply.
struct FieldSpec {
    const char* name;
    const char* label;
    const char* icon;
    const char* suffix;
    bool numeric;
};
// Entries are read by the same index as m_fields, m_errors and form.errors(), so their order
// decides which caption, icon and error each field gets.
const FieldSpec kSpecs[AddProductForm::kCount] = {
    {"nameField", "Nom du produit", "inventory_2", "", false},
    {"prixAchatField", "Prix achat", "shopping_cart", "HTG", true},
    {"prixVenteField", "Prix vente unitaire", "sell", "HTG", true},
    {"quantityField", "Quantite", "numbers", "", true},
    {"uniteField", "Unite (ex: unite, boite, caisse)", "straighten", "", false},
    {"prixPar3Field", "Prix par 3 (optionnel)", "looks_3", "HTG", true},
    {"prixPar12Field", "Prix par douzaine (optionnel)", "view_module", "HTG", true},
    {"codeBarreField", "Code-barres (optionnel)", "qr_code_scanner", "", false},
};
}  // namespace

AddProductScreen::AddProductScreen(std::shared_ptr<StockBackend> backend,
                                   std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)), m_onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("addProductScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // Page 0, shown until _start knows the role.
    auto* loading = makeLoadingPage(m_pages, LoadingPlacement::centred);
    m_pages->addWidget(loading);

    // Page 1, shown to users who may not manage products.
    m_refusal = new QLabel(
        QStringLiteral("Seul un administrateur peut ajouter ou modifier des produits."), m_pages);
    m_refusal->setObjectName(QStringLiteral("refusalText"));
    m_refusal->setAlignment(Qt::AlignCenter);
    m_refusal->setWordWrap(true);
    m_refusal->setMargin(24);
    m_refusal->setFont(Fonts::text(16, 600));
    m_refusal->setProperty("tone", QStringLiteral("muted"));
    m_pages->addWidget(m_refusal);

    _buildForm();
    // Starting on the loading page keeps both the form and the refusal hidden until the role
    // check, started after this constructor body's last call, picks one.
    m_pages->setCurrentIndex(0);
    // Besides resizeEvent, _placeFields is also called through WindowLayout::follow.
    WindowLayout::follow(this, [this] { _placeFields(); });
    (void)_start();
}

AddProductScreen::~AddProductScreen() = default;

void AddProductScreen::_buildForm() {
    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; the scroll area takes it over at setWidget below.
    m_formPage = new QWidget;
    auto* centre = new QHBoxLayout(m_formPage);
    m_formColumn = new Card(m_formPage);
    m_formColumn->setObjectName(QStringLiteral("addProductCard"));
    shop::addCentredColumn(centre, m_formColumn);
    // As tall as its fields: stretched to a tall window the rows drift apart.
    centre->setAlignment(m_formColumn, Qt::AlignTop);
    auto* column = new QVBoxLayout(m_formColumn);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(14);
    m_grid->setVerticalSpacing(10);
    column->addLayout(m_grid);
    // Each cell holds a caption, the field, its error label and a stretch. Cells are kept in
    // m_cells so _placeFields can move them between grid positions without rebuilding them.
    for (int i = 0; i < AddProductForm::kCount; ++i) {
        const FieldSpec& s = kSpecs[i];
        auto* cell = new QWidget(m_formColumn);
        auto* cl = new QVBoxLayout(cell);
        cl->setContentsMargins(0, 0, 0, 0);
        cl->setSpacing(4);
        auto* caption = new QLabel(QString::fromUtf8(s.label), cell);
        caption->setFont(Fonts::text(13, 600));
        caption->setProperty("tone", QStringLiteral("caption"));
        cl->addWidget(caption);
        m_fields[i] =
            shop::filledField(cell, QString::fromLatin1(s.name), QString::fromUtf8(s.label),
                              QString::fromLatin1(s.icon), QString::fromLatin1(s.suffix));
        if (s.numeric) m_fields[i]->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        cl->addWidget(m_fields[i]);
        m_errors[i] =
            shop::fieldErrorLabel(cell, QString::fromLatin1(s.name) + QStringLiteral("Error"));
        cl->addWidget(m_errors[i]);
        cl->addStretch(1);
        m_cells[i] = cell;
    }
    // Quantity starts at 1, so a product can be saved without touching that field.
    m_fields[AddProductForm::fQuantity]->setText(QStringLiteral("1"));
    // A scan anywhere on the form fills the barcode field.
    m_scanner = new ScanListener(this);
    // A scanned code replaces the field's text and at once shows its barcode problem, or clears
    // the error when problemWith finds none.
    connect(m_scanner, &ScanListener::scanned, this, [this](const QString& code) {
        m_fields[AddProductForm::fCodeBarre]->setText(code);
        shop::showFieldError(m_fields[AddProductForm::fCodeBarre],
                             m_errors[AddProductForm::fCodeBarre],
                             barcode::problemWith(code).value_or(QString()));
    });
    m_save = new QPushButton(QStringLiteral("Enregistrer"), m_formColumn);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setCursor(Qt::PointingHandCursor);
    // Clicks during a running save are ignored; _save checks m_saving again.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_saving) (void)_save();
    });
    column->addWidget(m_save);
    scroll->setWidget(m_formPage);
    // Added third, which makes the form page index 2 for _start.
    m_pages->addWidget(scroll);
    _placeFields();
}

void AddProductScreen::_placeFields() {
    const double w = WindowLayout::widthOf(this);
    const bool two = Responsive::isTablet(w);
    // When the column mode is unchanged, only the width cap is updated and the grid is left alone;
    // the page padding is set only when the mode changes.
    if (m_placed && two == m_twoColumns) {
        m_formColumn->setMaximumWidth(static_cast<int>(Responsive::contentMaxWidth(w)));
        return;
    }
    m_placed = true;
    m_twoColumns = two;
    // All cells are removed before any is added back, so none keeps its old position. With two
    // columns, cell i goes to row i / 2 and column i % 2: the sixth field (i = 5) lands at row 2,
    // column 1, and eight fields fill rows 0 to 3.
    for (QWidget* cell : m_cells) m_grid->removeWidget(cell);
    for (int i = 0; i < AddProductForm::kCount; ++i) {
        if (two)
            m_grid->addWidget(m_cells[i], i / 2, i % 2);
        else
            m_grid->addWidget(m_cells[i], i, 0);
    }
    const int pad = static_cast<int>(Responsive::pagePadding(w));
    m_formPage->layout()->setContentsMargins(pad, pad, pad, pad);
    m_formColumn->setMaximumWidth(static_cast<int>(Responsive::contentMaxWidth(w)));
}

void AddProductScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeFields();
}

QCoro::Task<void> AddProductScreen::_start() {
    QPointer<AddProductScreen> self(this);
    const bool mayManage = co_await shop::readManagerRight(m_backend->getRole());
    // The widget may be destroyed while the role is awaited; the QPointer turns null then, and
    // nothing is touched.
    if (!self) co_return;
    m_manager = mayManage;
    m_state = m_manager ? State::form : State::refused;
    // Managers get the form page (2), everyone else the refusal (1).
    m_pages->setCurrentIndex(m_manager ? 2 : 1);
}

AddProductForm AddProductScreen::_form() const {
    AddProductForm f;
    f.name = m_fields[AddProductForm::fName]->text();
    f.prixAchat = m_fields[AddProductForm::fPrixAchat]->text();
    f.prixVente = m_fields[AddProductForm::fPrixVente]->text();
    f.quantity = m_fields[AddProductForm::fQuantity]->text();
    f.unite = m_fields[AddProductForm::fUnite]->text();
    f.prixPar3 = m_fields[AddProductForm::fPrixPar3]->text();
    f.prixPar12 = m_fields[AddProductForm::fPrixPar12]->text();
    f.codeBarre = m_fields[AddProductForm::fCodeBarre]->text();
    return f;
}

void AddProductScreen::_setSaving(bool saving) {
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("Enregistrement...") : QStringLiteral("Enregistrer"));
}

// Not a coroutine: the values are copied here, outside any awaiting frame.
QCoro::Task<bool> AddProductScreen::_addProduct(const AddProductForm& form) {
    const AddProductForm::Input in = form.input();
    auto backend = m_backend;
    // The lambda captures only copies of the backend pointer and of the converted input, not this.
    // Its bool result tells _save whether the add went through.
    return runScreenAction(this, QStringLiteral("Erreur: "), [backend, in] {
        return shop::runNow([=] {
            backend->addOrIncreaseProduct(in.name, in.prixAchat, in.prixVente, in.quantity,
                                          in.unite, in.prixPar3, in.prixPar12, in.codeBarre);
        });
    });
}

QCoro::Task<void> AddProductScreen::_save() {
    QPointer<AddProductScreen> self(this);
    // Checked here as well as through the page choice, so a save reached another way still shows
    // the message.
    if (!m_manager) {
        MessageBar::show(this, QStringLiteral("Action reservee a un administrateur."));
        co_return;
    }
    if (m_saving) co_return;
    const AddProductForm form = _form();
    const auto errors = form.errors();
    // Every field's error label is updated, so errors from an earlier attempt clear once those
    // fields are valid.
    for (int i = 0; i < AddProductForm::kCount; ++i)
        shop::showFieldError(m_fields[i], m_errors[i], errors[i]);
    if (!form.isValid()) co_return;
    // Set before the await so a second click cannot start a second add.
    _setSaving(true);
    const bool ok = co_await _addProduct(form);
    // If the screen was destroyed while saving, no sync is requested and the close callback is not
    // run.
    if (!self) co_return;
    _setSaving(false);
    // On failure the form keeps its entries and the button is enabled again for another try.
    if (!ok) co_return;
    m_backend->requestSync();
    if (m_onClose) m_onClose();
}

}  // namespace zivora
