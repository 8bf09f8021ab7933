#include "modules/fournisseurs/supplier_debts_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/responsive.h"
#include "modules/stock/shop_dialog.h"
#include "modules/stock/shop_format.h"
#include "shared_ui/async_action.h"
#include "shared_ui/card.h"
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
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zivora {

namespace {
QComboBox* choice(QWidget* parent, const QString& name, const QString& icon, const QString& tip) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setFont(Fonts::text(15, 500));
    c->setMinimumHeight(46);
    c->setToolTip(tip);
    c->setPlaceholderText(tip);
    c->setIconSize(QSize(20, 20));
    Q_UNUSED(icon);
    return c;
}
}  // namespace

SupplierDebtsScreen::SupplierDebtsScreen(std::shared_ptr<SuppliersBackend> backend, bool pushed,
                                         QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)) {
    setObjectName(QStringLiteral("supplierDebtsScreen"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(this);
    shop::addCentredColumn(outer, m_column);
    auto* column = new QVBoxLayout(m_column);
    column->setSpacing(14);
    auto* title = makeScreenTitle(QStringLiteral("Dettes Fournisseurs"), pushed, m_column);
    column->addWidget(title);
    _buildForm(m_column);
    column->addWidget(m_formCard);

    m_pages = new QStackedWidget(m_column);
    m_loading = makeLoadingPage(m_pages);
    m_pages->addWidget(m_loading);
    m_empty = makeEmptyText(QStringLiteral("Aucune dette."), m_pages);
    m_pages->addWidget(m_empty);
    m_model = new CardListModel({}, this);
    m_cards = new CardListView(m_pages);
    m_cards->setObjectName(QStringLiteral("debtCards"));
    m_cards->setModel(m_model);
    connect(m_cards->cardDelegate(), &CardDelegate::buttonClicked, this, [this](int row) {
        if (row >= 0 && row < m_model->count()) (void)_payDebt(m_model->item(row).id);
    });
    m_pages->addWidget(m_cards);
    column->addWidget(m_pages, 1);
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, &SupplierDebtsScreen::reload);
    _applyLayout();
    WindowLayout::follow(this, [this] { _applyLayout(); });
    (void)_loadSuppliers();
    (void)_load();
}

void SupplierDebtsScreen::_buildForm(QWidget* parent) {
    m_formCard = new Card(parent);
    m_formCard->setObjectName(QStringLiteral("supplierDebtForm"));
    auto* v = new QVBoxLayout(m_formCard);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(10);
    m_formGrid = new QGridLayout;
    m_formGrid->setSpacing(10);
    v->addLayout(m_formGrid);
    m_supplier = choice(m_formCard, QStringLiteral("supplierChoice"), QStringLiteral("storefront"),
                        QStringLiteral("Fournisseur"));
    m_type = choice(m_formCard, QStringLiteral("typeChoice"), QStringLiteral("shopping_bag"),
                    QStringLiteral("Type d'achat"));
    m_type->addItem(QStringLiteral("Achat à crédit"), QStringLiteral("CREDIT"));
    m_type->addItem(QStringLiteral("Achat au comptant"), QStringLiteral("COMPTANT"));
    m_type->setCurrentIndex(0);
    m_description = shop::filledField(m_formCard, QStringLiteral("descriptionField"),
                                      QStringLiteral("Description"), QStringLiteral("notes"));
    m_amountCell = new QWidget(m_formCard);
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
    connect(m_amount, &QLineEdit::textChanged, this, [this](const QString& t) {
        shop::showFieldError(m_amount, m_amountHint,
                             shop::hasDecimalComma(t) ? shop::commaHint() : QString());
    });
    m_add = new QPushButton(QStringLiteral("Ajouter dette"), m_formCard);
    m_add->setObjectName(QStringLiteral("addDebtButton"));
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &QPushButton::clicked, this, &SupplierDebtsScreen::_addDebt);
    v->addWidget(m_add);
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
    if (credit && debt.soldeRestant > 0) {
        it.button = QStringLiteral("Payer");
        it.buttonIcon = QStringLiteral("payments");
    } else {
        it.settled = credit ? QStringLiteral("Soldé") : QStringLiteral("Payé comptant");
    }
    return it;
}

void SupplierDebtsScreen::_applyLayout() {
    const double w = WindowLayout::widthOf(this);
    const bool tablet = Responsive::isTablet(w);
    const int pad = static_cast<int>(Responsive::pagePadding(w));
    m_column->layout()->setContentsMargins(pad, pad, pad, pad);
    m_column->setMaximumWidth(static_cast<int>(Responsive::contentMaxWidth(w)));
    if (m_twoPerRow != static_cast<int>(tablet)) {
        m_twoPerRow = tablet;
        const QList<QWidget*> cells = {m_supplier, m_type, m_description, m_amountCell};
        for (QWidget* c : cells) m_formGrid->removeWidget(c);
        for (int i = 0; i < cells.size(); ++i) {
            if (tablet)
                m_formGrid->addWidget(cells[i], i / 2, i % 2, Qt::AlignTop);
            else
                m_formGrid->addWidget(cells[i], i, 0, Qt::AlignTop);
        }
    }
    m_cards->setGrid(tablet ? 2 : 1, tablet ? 1.85 : 100.0, 170,
                     static_cast<int>(Responsive::gridSpacing(w)));
}

void SupplierDebtsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _applyLayout();
}

QCoro::Task<void> SupplierDebtsScreen::_loadSuppliers() {
    QPointer<SupplierDebtsScreen> self(this);
    std::vector<Supplier> suppliers;
    try {
        suppliers = co_await m_backend->listSuppliers();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "suppliers not loaded:" << errorText(e);
    }
    if (!self) co_return;
    m_supplier->clear();
    for (const Supplier& s : suppliers) m_supplier->addItem(s.nom, s.id);
    m_supplier->setCurrentIndex(-1);  // none chosen at first
}

void SupplierDebtsScreen::reload() {
    (void)_load();
}

QCoro::Task<void> SupplierDebtsScreen::_load() {
    QPointer<SupplierDebtsScreen> self(this);
    const int generation = ++m_generation;
    m_state = State::loading;
    m_pages->setCurrentWidget(m_loading);
    std::vector<SupplierDebt> debts;
    try {
        debts = co_await m_backend->listDebts();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "supplier debts not loaded:" << errorText(e);
    }
    if (!self || generation != m_generation) co_return;
    std::vector<CardItem> items;
    items.reserve(debts.size());
    for (const SupplierDebt& d : debts) items.push_back(cardOf(d));
    m_model->setItems(std::move(items));
    m_state = m_model->count() == 0 ? State::empty : State::list;
    m_pages->setCurrentWidget(m_state == State::empty ? static_cast<QWidget*>(m_empty)
                                                      : static_cast<QWidget*>(m_cards));
}

void SupplierDebtsScreen::_addDebt() {
    const QString supplierId = m_supplier->currentData().toString();
    const auto amount = shop::readDecimal(m_amount->text());
    const QString description = m_description->text();
    if (shop::hasDecimalComma(m_amount->text()))
        shop::showFieldError(m_amount, m_amountHint, shop::commaHint());
    if (supplierId.isEmpty() || !amount || !(*amount > 0) || description.trimmed().isEmpty())
        return;
    try {
        m_backend->addDebt(description, supplierId, m_type->currentData().toString(), *amount);
    } catch (const std::exception& e) {
        MessageBar::show(this, QStringLiteral("Erreur: ") + errorText(e));
        return;
    }
    m_backend->requestSync();
    m_description->clear();
    m_amount->clear();
    reload();
}

QCoro::Task<bool> SupplierDebtsScreen::_pay(const QString& debtId, double amount) {
    auto backend = m_backend;
    return runScreenAction(this, QStringLiteral("Erreur: "), [backend, debtId, amount] {
        return shop::runNow([=] { backend->payDebt(debtId, amount); });
    });
}

QCoro::Task<void> SupplierDebtsScreen::_payDebt(QString debtId) {
    QPointer<SupplierDebtsScreen> self(this);
    auto* dialog =
        new ShopFormDialog(this, QStringLiteral("Payer dette"),
                           QStringLiteral("paySupplierDebtDialog"), QStringLiteral("Valider"));
    dialog->guardDecimalComma(dialog->addField(QStringLiteral("amountField"),
                                               QStringLiteral("Montant (HTG)"), QString(), true));
    const auto texts = co_await ShopFormDialog::ask(dialog);
    if (!self || !texts || texts->isEmpty()) co_return;
    const auto amount = shop::readDecimal(texts->at(0));
    if (!amount || !(*amount > 0)) co_return;
    const bool ok = co_await _pay(debtId, *amount);
    if (!self || !ok) co_return;
    m_backend->requestSync();
    reload();
}

}  // namespace zivora
