/*
 * Builds the till's three card dialogs: recording a cash movement, closing the session with
 * counted amounts, and showing the closing report. Each form dialog checks its fields through
 * cashrules on confirm, shows the first error in a hidden warning label, and stores the parsed
 * values and accepts only when every field reads. The report dialog lays the closing_report rows
 * into a scrolling two-column grid and forwards its print and PDF buttons as signals for the
 * caller to handle. The helpers at the top give captions, error labels, amount fields and the
 * button row one shared look.
 */
#include "modules/caisse/cash_session_dialogs.h"

#include "modules/caisse/cash_session_rules.h"
#include "modules/ventes/sales_format.h"
#include "services/closing_report.h"
#include "shared_ui/fonts.h"
#include "shared_ui/style_sheet.h"
#include "shared_ui/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zivora {

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty("tone", QStringLiteral("caption"));
    l->setFont(Fonts::text(13, 600));
    return l;
}

// Starts hidden; showError reveals it. Every dialog uses the same object name, so tests can find
// the error label the same way in each.
QLabel* errorText(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("cashFormError"));
    l->setProperty("tone", QStringLiteral("warn"));
    l->setFont(Fonts::text(13, 600));
    l->setWordWrap(true);
    l->hide();
    return l;
}

// The object name comes from a Latin-1 literal. Several fields may share one name, as the
// other-method fields in CloseCashDialog do.
QLineEdit* makeAmountField(const char* name, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setPlaceholderText(QStringLiteral("0"));
    f->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return f;
}

// Cancel and confirm at the bottom right, as every form dialog.
QPushButton* buttonsRow(CardDialog* dialog, const QString& confirmText) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), dialog);
    cancel->setProperty("variant", QStringLiteral("text"));
    auto* confirm = new QPushButton(confirmText, dialog);
    confirm->setObjectName(QStringLiteral("cashConfirmButton"));
    confirm->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    // The row is appended to the body when this is called, so callers must add all their fields
    // first or the buttons would not sit at the bottom. Only cancel is wired here; the caller
    // connects the returned confirm button.
    dialog->body()->addSpacing(4);
    dialog->body()->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return confirm;
}

// An empty text hides the label, so passing an empty string clears a shown error.
void showError(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

}  // namespace

CashMovementDialog::CashMovementDialog(const QString& type, QWidget* parent)
    : CardDialog(cashrules::movementTitle(type), parent) {
    setObjectName(QStringLiteral("cashMovementDialog"));
    body()->addWidget(caption(QStringLiteral("Montant (HTG)"), this));
    m_amount = makeAmountField("cashMovementAmount", this);
    body()->addWidget(m_amount);
    body()->addWidget(caption(QStringLiteral("Motif"), this));
    m_reason = new QLineEdit(this);
    m_reason->setObjectName(QStringLiteral("cashMovementReason"));
    // Only cashIn gets the change example; any other type gets the deposit and purchase example.
    m_reason->setPlaceholderText(type == QLatin1String(cashcodes::cashIn)
                                     ? QStringLiteral("Ex. Monnaie ajoutée")
                                     : QStringLiteral("Ex. Dépôt banque, Achat petit matériel"));
    body()->addWidget(m_reason);
    m_error = errorText(this);
    body()->addWidget(m_error);
    m_confirm = buttonsRow(this, QStringLiteral("Enregistrer"));
    connect(m_confirm, &QPushButton::clicked, this, [this] { _confirm(); });
    // Pressing Enter in the reason field confirms just like the button.
    connect(m_reason, &QLineEdit::returnPressed, this, [this] { _confirm(); });
    setMinimumWidth(380);
    m_amount->setFocus();
}

void CashMovementDialog::_confirm() {
    // readMovement yields either an error message or a MovementInput. On an error the dialog stays
    // open and the stored values are left unchanged.
    const auto read = cashrules::readMovement(m_amount->text(), m_reason->text());
    if (const QString* message = std::get_if<QString>(&read)) {
        showError(m_error, *message);
        return;
    }
    m_value = std::get<cashrules::MovementInput>(read).amount;
    m_reasonText = std::get<cashrules::MovementInput>(read).reason;
    accept();
}

CloseCashDialog::CloseCashDialog(const CashSessionReport& sofar, QWidget* parent)
    : CardDialog(QStringLiteral("Fermer la caisse"), parent),
      m_expectedCash(sofar.figures.expectedCash) {
    setObjectName(QStringLiteral("closeCashDialog"));
    m_expected = new QLabel(
        QStringLiteral("Espèces attendues : ") + salesformat::money(m_expectedCash, 0), this);
    m_expected->setObjectName(QStringLiteral("expectedCash"));
    m_expected->setProperty("tone", QStringLiteral("title"));
    m_expected->setFont(Fonts::text(16, 700));
    body()->addWidget(m_expected);
    body()->addWidget(caption(QStringLiteral("Espèces comptées (HTG)"), this));
    m_counted = makeAmountField("countedCash", this);
    body()->addWidget(m_counted);
    m_difference = new QLabel(this);
    m_difference->setObjectName(QStringLiteral("cashDifference"));
    m_difference->setFont(Fonts::text(15, 700));
    body()->addWidget(m_difference);

    // The other methods paid during the session, each optional.
    bool any = false;
    // Cash is skipped because it has its own field above. The note is added once, before the first
    // non-cash method, so a session paid only in cash shows no note and no extra fields.
    for (const auto& [method, amount] : sofar.figures.byMethod) {
        if (method == QLatin1String(SalePaymentMethods::cash)) continue;
        if (!any) {
            auto* note = new QLabel(QStringLiteral("Autres moyens (optionnel)"), this);
            note->setProperty("tone", QStringLiteral("muted"));
            note->setFont(Fonts::text(13, 600));
            body()->addWidget(note);
            any = true;
        }
        body()->addWidget(caption(SalePaymentMethods::labelOf(method) +
                                      QStringLiteral(" — attendu ") +
                                      salesformat::money(sofar.figures.expectedFor(method)),
                                  this));
        auto* field = makeAmountField("countedOtherMethod", this);
        // The method is stored on the field and used as the map key, because the fields share one
        // object name.
        field->setProperty("method", method);
        m_others.insert(method, field);
        body()->addWidget(field);
    }
    m_error = errorText(this);
    body()->addWidget(m_error);
    m_confirm = buttonsRow(this, QStringLiteral("Fermer la caisse"));
    connect(m_confirm, &QPushButton::clicked, this, [this] { _confirm(); });
    // Only the counted cash field updates the difference; the other-method fields do not.
    connect(m_counted, &QLineEdit::textChanged, this, [this] { _refresh(); });
    setMinimumWidth(400);
    // Run once at construction so the difference label starts hidden while the field is empty.
    _refresh();
    m_counted->setFocus();
}

void CloseCashDialog::_refresh() {
    // When the text gives no amount, the difference label is hidden and its old text and tone are
    // left in place.
    const auto counted = parseTypedAmount(m_counted->text());
    m_difference->setVisible(counted.has_value());
    if (!counted) return;
    const double d = cashrules::roundedDifference(*counted, m_expectedCash);
    m_difference->setText(cashrules::differenceText(d));
    theme::setStyleProperty(m_difference, "tone",
                            d == 0 ? QStringLiteral("ok") : QStringLiteral("warn"));
}

void CloseCashDialog::_confirm() {
    const auto counted = cashrules::readAmount(m_counted->text(), true);
    if (const QString* message = std::get_if<QString>(&counted)) {
        showError(m_error, *message);
        return;
    }
    std::map<QString, double> others;
    for (auto it = m_others.cbegin(); it != m_others.cend(); ++it) {
        // Blank optional fields are left out of the map entirely rather than stored as zero.
        if (it.value()->text().trimmed().isEmpty()) continue;
        const auto value = cashrules::readAmount(it.value()->text(), true);
        if (const QString* message = std::get_if<QString>(&value)) {
            // The first unreadable field stops the confirm, and its method label prefixes the
            // message so the cashier knows which field failed.
            showError(m_error,
                      SalePaymentMethods::labelOf(it.key()) + QStringLiteral(" : ") + *message);
            return;
        }
        others[it.key()] = std::get<double>(value);
    }
    // Values are stored only after every field has passed, so a failed confirm never leaves a
    // partial result.
    m_countedValue = std::get<double>(counted);
    m_otherValues = std::move(others);
    accept();
}

CashReportDialog::CashReportDialog(const CashSessionReport& report, QWidget* parent)
    : CardDialog(QStringLiteral("Rapport de clôture"), parent) {
    setObjectName(QStringLiteral("cashReportDialog"));
    // The difference line appears only when the session carries an ecart. It counts as ok when it
    // rounds to zero cents: 0.004 gives 0.4, which rounds to 0 (ok), while 0.006 gives 0.6, which
    // rounds to 1 (warn).
    if (report.session.ecart) {
        m_difference = new QLabel(cashrules::differenceText(*report.session.ecart), this);
        m_difference->setObjectName(QStringLiteral("reportDifference"));
        m_difference->setFont(Fonts::text(16, 700));
        m_difference->setProperty("tone", std::round(*report.session.ecart * 100) == 0
                                              ? QStringLiteral("ok")
                                              : QStringLiteral("warn"));
        body()->addWidget(m_difference);
    }
    // Created without a parent; setWidget on the scroll area below takes ownership of it.
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 8, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(3);
    grid->setColumnStretch(0, 1);
    int row = 0;
    using Style = ClosingReportRow::Style;
    for (const ClosingReportRow& r : closing_report::rows(report)) {
        if (r.style == Style::title) continue;  // the dialog's own title
        if (r.style == Style::rule || r.style == Style::blank) {
            // Rules and blanks both become an empty 8-pixel row, and the row index still advances.
            grid->setRowMinimumHeight(row++, 8);
            continue;
        }
        auto* left = new QLabel(r.left, content);
        const bool strong = r.style == Style::strong || r.style == Style::heading;
        left->setFont(Fonts::text(r.style == Style::heading ? 14 : 13, strong ? 700 : 400));
        left->setProperty("tone", r.style == Style::heading ? QStringLiteral("title")
                                                            : QStringLiteral("caption"));
        left->setWordWrap(true);
        // Centred rows span both columns and have no right-hand label.
        if (r.style == Style::centre) {
            left->setAlignment(Qt::AlignCenter);
            grid->addWidget(left, row++, 0, 1, 2);
            continue;
        }
        grid->addWidget(left, row, 0);
        auto* right = new QLabel(r.right, content);
        right->setFont(Fonts::text(13, strong ? 700 : 500));
        right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(right, row++, 1);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("cashReportRows"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    body()->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    m_pdf = new QPushButton(QStringLiteral("PDF"), this);
    m_pdf->setObjectName(QStringLiteral("reportPdfButton"));
    m_pdf->setProperty("variant", QStringLiteral("outline"));
    m_print = new QPushButton(QStringLiteral("Imprimer"), this);
    m_print->setObjectName(QStringLiteral("reportPrintButton"));
    auto* close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setProperty("variant", QStringLiteral("text"));
    buttons->addWidget(close);
    buttons->addStretch(1);
    buttons->addWidget(m_pdf);
    buttons->addWidget(m_print);
    body()->addLayout(buttons);
    // Close accepts the dialog rather than rejecting it.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Printing and PDF export are not handled here. The clicks are forwarded as signals, and the
    // dialog stays open afterwards.
    connect(m_print, &QPushButton::clicked, this, &CashReportDialog::printRequested);
    connect(m_pdf, &QPushButton::clicked, this, &CashReportDialog::pdfRequested);

    // The height follows the parent window: 85% of its height, clamped to 420–760. A 1000-pixel
    // window gives 850, clamped to 760; a 600-pixel window gives 510; with no parent, 700 gives
    // 595.
    const QWidget* w = parent ? parent->window() : nullptr;
    const int wh = w ? w->height() : 700;
    setFixedSize(440, std::clamp(int(wh * 0.85), 420, 760));
}

}  // namespace zivora
