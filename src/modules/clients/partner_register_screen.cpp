/*
 * Builds and runs the register screen that clients and suppliers share: a quick add form in a card
 * above a stacked widget. The stacked widget holds the loading page, the empty text, a table and a
 * card grid, and both views read one CardListModel, which _load fills from the subclass's _list.
 * _applyLayout rearranges the form grid and chooses the table or the cards by width class. The
 * constructor never loads, so a subclass must call _start once it is built. _addPartner checks the
 * form, calls the subclass's _add, asks for a sync and reloads.
 */
#include "modules/clients/partner_register_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/responsive.h"
#include "modules/clients/partner_form.h"
#include "modules/stock/shop_format.h"
#include "shared_ui/card.h"
#include "shared_ui/fonts.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/page_states.h"
#include "shared_ui/theme.h"
#include "shared_ui/window_layout.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace zivora {

// _buildForm and _buildList create m_formCard and m_pages, so they must run before those widgets
// are added to the column. F5 reloads the list, and _applyLayout is handed to
// WindowLayout::follow.
PartnerRegisterScreen::PartnerRegisterScreen(PartnerTexts texts, bool pushed, QWidget* parent)
    : QWidget(parent), m_texts(std::move(texts)), m_pushed(pushed) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(this);
    shop::addCentredColumn(outer, m_column);
    auto* column = new QVBoxLayout(m_column);
    auto* title = makeScreenTitle(m_texts.title, m_pushed, m_column);
    m_headerRow = new QHBoxLayout;
    m_headerRow->addWidget(title);
    m_headerRow->addStretch(1);
    column->addLayout(m_headerRow);
    _buildForm();
    column->addWidget(m_formCard);
    _buildList();
    column->addWidget(m_pages, 1);
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, &PartnerRegisterScreen::reload);
    WindowLayout::follow(this, [this] { _applyLayout(); });
}

void PartnerRegisterScreen::_buildForm() {
    m_formCard = new Card(m_column);
    m_formCard->setObjectName(QStringLiteral("partnerFormCard"));
    m_formGrid = new QGridLayout(m_formCard);
    m_formGrid->setContentsMargins(16, 16, 16, 16);
    m_formGrid->setSpacing(12);
    m_name = shop::filledField(m_formCard, QStringLiteral("nameField"), m_texts.nameLabel,
                               m_texts.nameIcon);
    m_phone = shop::filledField(m_formCard, QStringLiteral("phoneField"),
                                QStringLiteral("Telephone"), QStringLiteral("phone"));
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_add = new QPushButton(m_texts.addLabel, m_formCard);
    m_add->setObjectName(QStringLiteral("addPartnerButton"));
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &QPushButton::clicked, this, &PartnerRegisterScreen::_addPartner);
    // Enter in the phone field submits like the button; the name field has no such connection.
    connect(m_phone, &QLineEdit::returnPressed, this, &PartnerRegisterScreen::_addPartner);
}

void PartnerRegisterScreen::_buildList() {
    m_pages = new QStackedWidget(m_column);
    m_loading = makeLoadingPage(m_pages);
    m_pages->addWidget(m_loading);
    m_empty = makeEmptyText(m_texts.emptyText, m_pages);
    m_pages->addWidget(m_empty);

    // There are always two columns, and a third when the texts name one. The table and the cards
    // share this single model, so one reload updates both views.
    QStringList headers{QStringLiteral("NOM"), QStringLiteral("TÉLÉPHONE")};
    if (!m_texts.extraColumn.isEmpty()) headers << m_texts.extraColumn;
    m_model = new CardListModel(headers, this);
    m_table = new QTableView(m_pages);
    m_table->setObjectName(QStringLiteral("partnerTable"));
    m_table->setProperty("variant", QStringLiteral("register"));
    m_table->setModel(m_model);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(46);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setFont(Fonts::text(12, 700));
    m_table->setFont(Fonts::text(14, 500));
    m_pages->addWidget(m_table);
    m_cards = new CardListView(m_pages);
    m_cards->setObjectName(QStringLiteral("partnerCards"));
    m_cards->setModel(m_model);
    m_pages->addWidget(m_cards);
    // The card button and a double click on a table row both end in _rowChosen with the model's
    // row.
    connect(m_cards->cardDelegate(), &CardDelegate::buttonClicked, this,
            [this](int row) { _rowChosen(row); });
    connect(m_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { _rowChosen(index.row()); });
}

// The field is built hidden and stays out of the grid until _showExtraField makes it visible and
// lays the form out again.
QLineEdit* PartnerRegisterScreen::_addExtraField(const QString& objectName, const QString& label,
                                                 const QString& icon) {
    m_extra = shop::filledField(m_formCard, objectName, label, icon);
    m_extra->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_extra->hide();
    connect(m_extra, &QLineEdit::returnPressed, this, &PartnerRegisterScreen::_addPartner);
    return m_extra;
}

// Resetting m_layoutClass to -1 makes _applyLayout rebuild the grid even at the same width class,
// because the field's visibility changes which arrangement applies.
void PartnerRegisterScreen::_showExtraField(bool shown) {
    if (!m_extra) return;
    m_extra->setVisible(shown);
    m_layoutClass = -1;
    _applyLayout();
}

bool PartnerRegisterScreen::showsTable() const {
    return m_pages->currentWidget() == m_table;
}

// Margins, spacing, column width and the card grid follow the width on every call. The form grid
// is torn down and rebuilt only when the width class changes (0 phone, 1 tablet, 2 desktop).
void PartnerRegisterScreen::_applyLayout() {
    const double w = WindowLayout::widthOf(this);
    const bool desktop = Responsive::isDesktop(w);
    const bool tablet = Responsive::isTablet(w);
    const int pad = static_cast<int>(Responsive::pagePadding(w));
    m_column->layout()->setContentsMargins(pad, pad, pad, pad);
    m_column->layout()->setSpacing(static_cast<int>(Responsive::sectionSpacing(w)));
    m_column->setMaximumWidth(desktop ? QWIDGETSIZE_MAX
                                      : static_cast<int>(Responsive::contentMaxWidth(w)));
    // Desktop is tested first, so a width that counts as both desktop and tablet gets class 2.
    const int cls = desktop ? 2 : tablet ? 1 : 0;
    if (cls != m_layoutClass) {
        m_layoutClass = cls;
        for (QWidget* wdg : {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_phone),
                             static_cast<QWidget*>(m_add)})
            m_formGrid->removeWidget(wdg);
        if (m_extra) m_formGrid->removeWidget(m_extra);
        // isHidden reads the field's own hidden flag, so the result does not depend on whether the
        // screen itself is shown yet.
        const bool extra = m_extra && !m_extra->isHidden();
        // With the extra field, desktop puts all four widgets in one row, tablet in a 2 by 2 grid
        // and phones in one column. Without it, tablet puts the two fields side by side over a
        // button spanning both columns.
        if (extra && desktop) {
            m_formGrid->addWidget(m_name, 0, 0);
            m_formGrid->addWidget(m_phone, 0, 1);
            m_formGrid->addWidget(m_extra, 0, 2);
            m_formGrid->addWidget(m_add, 0, 3);
        } else if (extra && tablet) {
            m_formGrid->addWidget(m_name, 0, 0);
            m_formGrid->addWidget(m_phone, 0, 1);
            m_formGrid->addWidget(m_extra, 1, 0);
            m_formGrid->addWidget(m_add, 1, 1);
        } else if (extra) {
            m_formGrid->addWidget(m_name, 0, 0);
            m_formGrid->addWidget(m_phone, 1, 0);
            m_formGrid->addWidget(m_extra, 2, 0);
            m_formGrid->addWidget(m_add, 3, 0);
        } else if (desktop) {
            m_formGrid->addWidget(m_name, 0, 0);
            m_formGrid->addWidget(m_phone, 0, 1);
            m_formGrid->addWidget(m_add, 0, 2);
        } else if (tablet) {
            m_formGrid->addWidget(m_name, 0, 0);
            m_formGrid->addWidget(m_phone, 0, 1);
            m_formGrid->addWidget(m_add, 1, 0, 1, 2);
        } else {
            m_formGrid->addWidget(m_name, 0, 0);
            m_formGrid->addWidget(m_phone, 1, 0);
            m_formGrid->addWidget(m_add, 2, 0);
        }
    }
    const int gap = static_cast<int>(Responsive::gridSpacing(w));
    // When tablet is true, the cards use 2 columns at the register's width-to-height ratio;
    // otherwise they use 1 column at 100.
    m_cards->setGrid(tablet ? 2 : 1, tablet ? m_texts.tabletRatio : 100.0, 78, gap);
    // Only the list state switches pages here, so a resize during a load or on an empty list keeps
    // the loading or empty page.
    if (m_state == State::list)
        m_pages->setCurrentWidget(desktop ? static_cast<QWidget*>(m_table)
                                          : static_cast<QWidget*>(m_cards));
}

void PartnerRegisterScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _applyLayout();
}

// Laying out first builds the form grid before the first load. The task is not awaited.
void PartnerRegisterScreen::_start() {
    _applyLayout();
    (void)_load();
}

void PartnerRegisterScreen::reload() {
    (void)_load();
}

// Each call bumps m_generation, and the result is applied only if the screen still exists and no
// later load has started. Example: if loads 1 and 2 overlap and load 1 finishes last, it sees 1
// against 2 and drops its rows.
QCoro::Task<void> PartnerRegisterScreen::_load() {
    QPointer<PartnerRegisterScreen> self(this);
    const int generation = ++m_generation;
    m_state = State::loading;
    m_pages->setCurrentWidget(m_loading);
    std::vector<CardItem> items;
    try {
        // A failed list is logged and treated as no rows, so the screen lands on the empty text
        // instead of staying on the loading page.
        items = co_await _list();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "list not loaded:" << errorText(e);
    }
    if (!self || generation != m_generation) co_return;
    m_model->setItems(std::move(items));
    // With zero rows the empty page is shown; otherwise _applyLayout below chooses the table or
    // the cards.
    m_state = m_model->count() == 0 ? State::empty : State::list;
    if (m_state == State::empty) m_pages->setCurrentWidget(m_empty);
    _applyLayout();
}

void PartnerRegisterScreen::_addPartner() {
    const QString name = m_name->text();
    const QString phone = m_phone->text();
    // Both are needed; a blank one does nothing.
    if (!PartnerForm{name, phone}.isComplete()) return;
    // Exceptions must not cross the event loop: a refused insert is said, not lost.
    try {
        _add(name, phone);
    } catch (const std::exception& e) {
        MessageBar::show(this, QStringLiteral("Erreur: ") + errorText(e));
        return;
    }
    // The form is cleared and the list reloaded only after _add returns, so a refused insert keeps
    // what the user typed.
    _requestSync();
    m_name->clear();
    m_phone->clear();
    if (m_extra) m_extra->clear();
    reload();
}

}  // namespace zivora
