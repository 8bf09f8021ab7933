/*
 * A modal, frameless dialog takes a receipt print through four phases: asking, printing, success
 * and error. m_phase drives everything shown: each change calls _render, which rewrites the title
 * and text from titleText and contentText and replaces the buttons with those of the new phase.
 * The print and cancel callbacks from the inputs are awaited in coroutines that check afterwards
 * whether the dialog was closed or destroyed meanwhile. Escape is ignored while printing.
 */
#include "modules/ventes/print_ticket_dialog.h"

#include "core/errors.h"
#include "core/logging.h"
#include "shared_ui/card.h"
#include "shared_ui/card_window.h"
#include "shared_ui/fonts.h"
#include "shared_ui/progress_indicators.h"
#include "shared_ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zivora {

// The dialog's parent is the top-level window of `parent`, not the widget itself.
PrintTicketDialog::PrintTicketDialog(Inputs inputs, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      m_in(std::move(inputs)) {
    setObjectName(QStringLiteral("printTicketDialog"));
    setWindowTitle(QStringLiteral("Imprimer le ticket ?"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* card = new Card(this, 20);
    card_window::dress(this, outer, card, 20);
    outer->addWidget(card);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 18);
    column->setSpacing(14);
    m_title = new QLabel(card);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setProperty("tone", QStringLiteral("title"));
    m_title->setFont(Fonts::text(20, 800));
    column->addWidget(m_title);

    // Long error texts scroll instead of stretching the dialog off the window.
    auto* scroll = new QScrollArea(card);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body gets its parent when setWidget hands it to the scroll area.
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(12);
    m_progress = new CircularProgress(36, 3, theme::rgb(theme::kPrimary), body);
    bodyColumn->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_text = new QLabel(body);
    m_text->setObjectName(QStringLiteral("dialogText"));
    m_text->setProperty("tone", QStringLiteral("body"));
    m_text->setWordWrap(true);
    m_text->setFont(Fonts::text(15, 400));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bodyColumn->addWidget(m_text);
    scroll->setWidget(body);
    scroll->setMinimumWidth(300);
    scroll->setMaximumWidth(420);
    // The text area stays between 300 and 420 px wide and at most 260 px tall; longer text
    // scrolls.
    scroll->setMaximumHeight(260);
    column->addWidget(scroll);

    m_buttonRow = new QWidget(card);
    auto* row = new QHBoxLayout(m_buttonRow);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    column->addWidget(m_buttonRow);
    // Fills title, text and buttons for the starting phase.
    _render();
}

QString PrintTicketDialog::titleText() const {
    switch (m_phase) {
        case PrintTicketPhase::ask:
            return QStringLiteral("Imprimer le ticket ?");
        case PrintTicketPhase::printing:
            return QStringLiteral("Impression...");
        case PrintTicketPhase::success:
            return QStringLiteral("Ticket imprimé");
        case PrintTicketPhase::error:
            return QStringLiteral("Erreur d'impression");
    }
    return QString();
}

QString PrintTicketDialog::contentText() const {
    switch (m_phase) {
        case PrintTicketPhase::ask:
            // The system dialog wording takes precedence over the configured-printer wording.
            if (m_in.usesSystemDialog)
                return QStringLiteral(
                    "Ouvrir le dialogue d’impression système pour imprimer ou enregistrer le "
                    "ticket PDF.");
            if (m_in.canPrint)
                return QStringLiteral("Envoyer le reçu vers : ") + m_in.channelLabel +
                       QStringLiteral(".");
            return QStringLiteral(
                "Aucune imprimante configurée. Menu > Imprimante (Bluetooth ou "
                "réseau).");
        case PrintTicketPhase::printing:
            return QStringLiteral("Envoi en cours…");
        case PrintTicketPhase::success:
            return m_in.usesSystemDialog ? QStringLiteral("Dialogue d’impression terminé.")
                                         : QStringLiteral("Le ticket a été envoyé à l'imprimante.");
        case PrintTicketPhase::error:
            // An empty error text still shows something.
            return m_error.isEmpty() ? QStringLiteral("Erreur inconnue") : m_error;
    }
    return QString();
}

// Looks a button up by its label; nullptr if the current phase has none.
QPushButton* PrintTicketDialog::button(const QString& label) const {
    for (QPushButton* b : m_buttons)
        if (b->text() == label) return b;
    return nullptr;
}

QPushButton* PrintTicketDialog::_addButton(const QString& label, bool emphasised) {
    auto* b = new QPushButton(label, m_buttonRow);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(Fonts::text(14, 600));
    // Only the emphasised button is the default, so Enter presses it; the others take the "text"
    // look.
    if (!emphasised) b->setProperty("variant", QStringLiteral("text"));
    m_buttonRow->layout()->addWidget(b);
    m_buttons.append(b);
    if (emphasised) b->setDefault(true);
    return b;
}

void PrintTicketDialog::_render() {
    m_title->setText(titleText());
    m_text->setText(contentText());
    m_progress->setVisible(m_phase == PrintTicketPhase::printing);
    // deleteLater, because _render runs from inside a button's click handler (Imprimer starts the
    // print, which renders again), and deleting the sender at once would destroy it mid-signal.
    for (QPushButton* b : m_buttons) b->deleteLater();
    m_buttons.clear();
    auto* row = static_cast<QHBoxLayout*>(m_buttonRow->layout());
    while (row->count() > 0) delete row->takeAt(0);
    // The leading stretch pushes the buttons to the right.
    row->addStretch(1);
    switch (m_phase) {
        case PrintTicketPhase::ask: {
            connect(_addButton(QStringLiteral("Non"), false), &QPushButton::clicked, this,
                    [this] { done(QDialog::Rejected); });
            if (m_in.canPrint) {
                connect(_addButton(QStringLiteral("Imprimer"), true), &QPushButton::clicked, this,
                        [this] { (void)_startPrint(); });
            } else {
                connect(_addButton(QStringLiteral("Configurer"), true), &QPushButton::clicked, this,
                        [this] {
                            // The callback is copied before done() ends the dialog, and is run
                            // from that copy.
                            const auto configure = m_in.onConfigure;
                            done(QDialog::Rejected);
                            if (configure) configure();
                        });
            }
            break;
        }
        case PrintTicketPhase::printing:
            connect(_addButton(QStringLiteral("Annuler"), false), &QPushButton::clicked, this,
                    [this] { (void)_onCancelPrinting(); });
            break;
        case PrintTicketPhase::success:
        case PrintTicketPhase::error:
            connect(_addButton(QStringLiteral("Fermer"), true), &QPushButton::clicked, this,
                    [this] { done(QDialog::Accepted); });
            break;
    }
    adjustSize();
}

QCoro::Task<void> PrintTicketDialog::_startPrint() {
    // A second start while not asking is ignored.
    if (m_phase != PrintTicketPhase::ask) co_return;
    m_phase = PrintTicketPhase::printing;
    _render();
    // The QPointer turns null if the dialog is destroyed during the await.
    QPointer<PrintTicketDialog> self(this);
    const auto print = m_in.onPrint;
    QString error;
    bool ok = true;
    try {
        // No print callback counts as a successful print.
        if (print) co_await print();
    } catch (...) {
        ok = false;
        error = zivora::errorText(std::current_exception());
        qCWarning(lcUi).noquote() << "receipt not printed:" << error;
    }
    // Cancelled meanwhile: the print's end changes nothing on screen.
    if (!self || !isVisible() || m_phase != PrintTicketPhase::printing) co_return;
    m_error = error;
    // Success or error, with the error text kept for contentText.
    m_phase = ok ? PrintTicketPhase::success : PrintTicketPhase::error;
    _render();
}

QCoro::Task<void> PrintTicketDialog::_onCancelPrinting() {
    // Only a print under way can be cancelled.
    if (m_phase != PrintTicketPhase::printing) co_return;
    QPointer<PrintTicketDialog> self(this);
    const auto cancel = m_in.onCancel;
    try {
        if (cancel) co_await cancel();
    } catch (...) {
        qCWarning(lcUi).noquote() << "print not cancelled:"
                                  << zivora::errorText(std::current_exception());
    }
    // The dialog closes as rejected whether or not the cancel threw; the print's coroutine, when
    // it resumes, finds it hidden and changes nothing.
    if (self && isVisible()) done(QDialog::Rejected);
}

void PrintTicketDialog::reject() {
    // Escape answers "Non" while asking and closes a finished dialog; it does not
    // walk away from a print under way.
    if (m_phase == PrintTicketPhase::printing) return;
    QDialog::reject();
}

}  // namespace zivora
