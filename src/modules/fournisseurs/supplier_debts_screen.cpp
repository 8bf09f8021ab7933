/*
 * Lists every supplier debt as cards on top of the shared DebtListScreen, with a form above the
 * list for adding new ones. The constructor builds the form card into the base column as its
 * header. It then starts two loads without waiting: the supplier names for the drop-down, and the
 * debt cards through _loadCards. _addDebt checks the form, writes through the backend, asks for a
 * sync and reloads the list; paying runs the closure from _payment. _layoutHeader moves the four
 * form cells between one and two columns when the base reports a width change.
 */
#include "modules/fournisseurs/supplier_debts_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "modules/stock/shop_format.h"
#include "shared_ui/card.h"
#include "shared_ui/message_bar.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zivora {

SupplierDebtsScreen::SupplierDebtsScreen(std::shared_ptr<SuppliersBackend> backend, bool pushed,
                                         QWidget* parent)
    : DebtListScreen(
          {
              .objectName = QStringLiteral("supplierDebtsScreen"),
              .title = QStringLiteral("Dettes Fournisseurs"),
              .emptyText = QStringLiteral("Aucune dette."),
              .payTitle = QStringLiteral("Payer dette"),
              .payDialogName = QStringLiteral("paySupplierDebtDialog"),
              .paidMessage = QString(),  // the list says it
              .spacing = 14,
              .cardMinHeight = 170,
          },
          pushed, parent),
      m_backend(std::move(backend)) {
    _setHeader(_buildForm(_column()));
    _applyLayout();
    // Once the screen is ready, the supplier and debt loads start without being awaited; each
    // fills its part when its backend call returns.
    _setReady();
    (void)_loadSuppliers();
    (void)_load();
}

QWidget* SupplierDebtsScreen::_buildForm(QWidget* parent) {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("supplierDebtForm"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(10);
    m_formGrid = new QGridLayout;
    m_formGrid->setSpacing(10);
    v->addLayout(m_formGrid);
    const shop::SupplierChoices choices = shop::supplierChoices(card);
    m_supplier = choices.supplier.box;
    m_supplierCell = choices.supplier.cell;
    m_type = choices.type.box;
    m_typeCell = choices.type.cell;
    // Credit is added first and chosen, so a new debt defaults to a credit purchase; the stored
    // values CREDIT and COMPTANT are what cardOf tests.
    m_type->addItem(QStringLiteral("Achat à crédit"), QStringLiteral("CREDIT"));
    m_type->addItem(QStringLiteral("Achat au comptant"), QStringLiteral("COMPTANT"));
    m_type->setCurrentIndex(0);
    m_description = shop::filledField(card, QStringLiteral("descriptionField"),
                                      QStringLiteral("Description"), QStringLiteral("notes"));
    m_amountCell = new QWidget(card);
    auto* ac = new QVBoxLayout(m_amountCell);
    ac->setContentsMargins(0, 0, 0, 0);
    ac->setSpacing(4);
    m_amount = shop::filledField(m_amountCell, QStringLiteral("amountField"),
                                 QStringLiteral("Montant total"), QStringLiteral("payments"),
                                 QStringLiteral("HTG"));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    ac->addWidget(m_amount);
    m_amountHint = shop::fieldErrorLabel(m_amountCell, QStringLiteral("amountHint"));
    ac->addWidget(m_amountHint);
    // The comma hint follows each keystroke and clears as soon as the text has no decimal comma.
    connect(m_amount, &QLineEdit::textChanged, this, [this](const QString& t) {
        shop::showFieldError(m_amount, m_amountHint,
                             shop::hasDecimalComma(t) ? shop::commaHint() : QString());
    });
    m_add = new QPushButton(QStringLiteral("Ajouter dette"), card);
    m_add->setObjectName(QStringLiteral("addDebtButton"));
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &QPushButton::clicked, this, &SupplierDebtsScreen::_addDebt);
    v->addWidget(m_add);
    return card;
}

CardItem SupplierDebtsScreen::cardOf(const SupplierDebt& debt) {
    const bool credit = debt.type == QLatin1String("CREDIT");
    CardItem it;
    it.id = debt.id;
    it.icon = QStringLiteral("receipt");
    it.title = debt.description;
    it.lines = {credit ? QStringLiteral("Crédit") : QStringLiteral("Comptant"),
                QStringLiteral("Payé: ") + shop::moneyText(debt.montantPaye),
                QStringLiteral("Solde: ") + shop::moneyText(debt.soldeRestant)};
    // Only a CREDIT debt with a positive balance gets the Payer button: a CREDIT debt with
    // soldeRestant 0 shows Soldé, and any COMPTANT debt shows Payé comptant whatever its balance.
    if (credit && debt.soldeRestant > 0) {
        it.button = QStringLiteral("Payer");
        it.buttonIcon = QStringLiteral("payments");
    } else {
        it.settled = credit ? QStringLiteral("Soldé") : QStringLiteral("Payé comptant");
    }
    return it;
}

// At tablet width and wider the two drop-downs share a row, and so do the fields.
void SupplierDebtsScreen::_layoutHeader(bool tablet) {
    // m_twoPerRow starts at -1, so the first call always places the cells; later calls return at
    // once unless the mode changes.
    if (m_twoPerRow == static_cast<int>(tablet)) return;
    m_twoPerRow = tablet;
    const QList<QWidget*> cells = {m_supplierCell, m_typeCell, m_description, m_amountCell};
    for (QWidget* c : cells) m_formGrid->removeWidget(c);
    // Cells go in the order supplier, type, description, amount. At tablet width, index i lands at
    // row i/2, column i%2, giving (0,0) (0,1) (1,0) (1,1); otherwise each cell takes its own row
    // in column 0.
    for (int i = 0; i < cells.size(); ++i) {
        if (tablet)
            m_formGrid->addWidget(cells[i], i / 2, i % 2, Qt::AlignTop);
        else
            m_formGrid->addWidget(cells[i], i, 0, Qt::AlignTop);
    }
}

QCoro::Task<void> SupplierDebtsScreen::_loadSuppliers() {
    QPointer<SupplierDebtsScreen> self(this);
    std::vector<Supplier> suppliers;
    // A failed load only logs: the drop-down ends up empty, and _addDebt refuses for want of a
    // supplier.
    try {
        suppliers = co_await m_backend->listSuppliers();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "suppliers not loaded:" << errorText(e);
    }
    // The screen may be closed while the list loads; the guard keeps the combo from being touched
    // after that.
    if (!self) co_return;
    m_supplier->clear();
    for (const Supplier& s : suppliers) m_supplier->addItem(s.nom, s.id);
    m_supplier->setCurrentIndex(-1);  // none chosen at first
}

QCoro::Task<std::vector<CardItem>> SupplierDebtsScreen::_loadCards() {
    // The local copy of the shared backend keeps it alive across the await; an exception from
    // listDebts is not caught here and reaches the caller.
    const auto backend = m_backend;
    const std::vector<SupplierDebt> debts = co_await backend->listDebts();
    std::vector<CardItem> items;
    items.reserve(debts.size());
    for (const SupplierDebt& d : debts) items.push_back(cardOf(d));
    co_return items;
}

void SupplierDebtsScreen::_addDebt() {
    // With no supplier chosen (index -1) the data is invalid and converts to an empty id, which
    // the check below turns away.
    const QString supplierId = m_supplier->currentData().toString();
    const auto amount = shop::readDecimal(m_amount->text());
    const QString description = m_description->text();
    if (shop::hasDecimalComma(m_amount->text()))
        shop::showFieldError(m_amount, m_amountHint, shop::commaHint());
    // Missing or invalid input returns silently and keeps what was typed: no supplier, an amount
    // that does not read or is not above zero, or a blank description.
    if (supplierId.isEmpty() || !amount || !(*amount > 0) || description.trimmed().isEmpty())
        return;
    try {
        m_backend->addDebt(description, supplierId, m_type->currentData().toString(), *amount);
    } catch (const std::exception& e) {
        MessageBar::show(this, QStringLiteral("Erreur: ") + errorText(e));
        return;
    }
    // Reached only after a successful write: sync, clear description and amount (supplier and type
    // stay chosen for the next entry), then reload the cards.
    m_backend->requestSync();
    m_description->clear();
    m_amount->clear();
    reload();
}

std::function<void()> SupplierDebtsScreen::_payment(const QString& debtId, double amount) {
    // The closure captures the backend pointer, id and amount by value, so running it does not
    // reach back into this screen.
    return [backend = m_backend, debtId, amount] { backend->payDebt(debtId, amount); };
}

}  // namespace zivora
