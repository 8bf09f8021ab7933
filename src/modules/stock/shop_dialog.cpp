/*
 * Builds the shop's form dialogs: a title, a body of captioned line edits and text, and a row with
 * Cancel and a confirm button. Callers add fields in order after construction. accept() refuses to
 * close while a guarded field holds a decimal comma, and otherwise records every field's text in
 * that order. ask() runs the dialog through Dialogs::run and returns those texts, or nullopt when
 * the dialog is not accepted.
 */
#include "modules/stock/shop_dialog.h"

#include "modules/stock/shop_format.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace zivora {

// m_body sits between the heading and the buttons, so fields added later land above the buttons.
// Confirm is the default button, so Enter in a field goes through accept().
ShopFormDialog::ShopFormDialog(QWidget* parent, const QString& title, const QString& objectName,
                               const QString& confirmLabel)
    : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(title);
    setMinimumWidth(340);
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(10);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setFont(Fonts::text(19, 700));
    heading->setProperty("tone", QStringLiteral("title"));
    heading->setWordWrap(true);
    column->addWidget(heading);
    m_body = new QVBoxLayout;
    m_body->setSpacing(6);
    column->addLayout(m_body);
    column->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Annuler"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setFlat(true);
    m_confirm = new QPushButton(confirmLabel, this);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setDefault(true);
    m_confirm->setMinimumWidth(110);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
}

// Fields are kept in insertion order in m_fields, which is the order of the texts ask() returns;
// only the first one gets focus. numeric only sets an input method hint and does not restrict what
// can be typed.
QLineEdit* ShopFormDialog::addField(const QString& objectName, const QString& label,
                                    const QString& text, bool numeric) {
    auto* caption = new QLabel(label, this);
    caption->setFont(Fonts::text(13, 600));
    caption->setProperty("tone", QStringLiteral("caption"));
    m_body->addWidget(caption);
    auto* field = new QLineEdit(text, this);
    field->setObjectName(objectName);
    field->setFont(Fonts::text(15, 500));
    field->setPlaceholderText(label);
    if (numeric) field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_body->addWidget(field);
    m_fields.append(field);
    if (m_fields.size() == 1) field->setFocus();
    return field;
}

QLabel* ShopFormDialog::addText(const QString& text) {
    auto* l = new QLabel(text, this);
    l->setFont(Fonts::text(15, 600));
    l->setProperty("tone", QStringLiteral("body"));
    l->setWordWrap(true);
    m_body->addWidget(l);
    return l;
}

// The hint is inserted just below the field, so the field must already be in m_body. The
// connection lives as long as the hint, and every text change either shows the comma hint or
// clears it.
void ShopFormDialog::guardDecimalComma(QLineEdit* field) {
    QLabel* hint = shop::fieldErrorLabel(this, field->objectName() + QStringLiteral("Hint"));
    m_body->insertWidget(m_body->indexOf(field) + 1, hint);
    m_commaGuards.append({field, hint});
    connect(field, &QLineEdit::textChanged, hint, [field, hint](const QString& t) {
        shop::showFieldError(field, hint, shop::hasDecimalComma(t) ? shop::commaHint() : QString());
    });
}

// Guarded fields are checked in the order they were guarded, and the dialog stays open at the
// first one holding a comma.
void ShopFormDialog::accept() {
    for (const auto& [field, hint] : m_commaGuards) {
        if (shop::hasDecimalComma(field->text())) {
            // Nothing is recorded with a comma; say why instead of closing.
            shop::showFieldError(field, hint, shop::commaHint());
            return;
        }
    }
    // Cleared first, so a later accept does not append to the texts from an earlier one.
    m_accepted.clear();
    for (QLineEdit* f : m_fields) m_accepted.append(f->text());
    QDialog::accept();
}

// The texts and the flag live in shared storage, filled when accepted is emitted, because the
// dialog may be gone by the time run returns; the QPointer tells whether it still exists.
QCoro::Task<std::optional<QStringList>> ShopFormDialog::ask(ShopFormDialog* dialog) {
    QPointer<ShopFormDialog> guard(dialog);
    auto texts = std::make_shared<QStringList>();
    auto accepted = std::make_shared<bool>(false);
    connect(dialog, &QDialog::accepted, dialog, [dialog, texts, accepted] {
        *texts = dialog->m_accepted;
        *accepted = true;
    });
    const int result = co_await Dialogs::run(dialog);
    if (result != QDialog::Accepted) co_return std::nullopt;
    // A test's queued answer skips the dialog: its fields hold what it was given.
    if (!*accepted && guard)
        for (QLineEdit* f : guard->m_fields) texts->append(f->text());
    co_return *texts;
}

}  // namespace zivora
