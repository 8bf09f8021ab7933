/*
 * Drives the till on the sale screen. The constructor builds a banner and an opening page, hides
 * both, and hands the banner to the host once. refresh() then uses the backend to decide what
 * shows: the banner while a session is open, and the opening page in place of the sale when
 * sessions are on and none is open. The open, movement and close actions are coroutines that share
 * m_busy, so a new click is turned away while one of them is waiting. Each of them checks a
 * QPointer to the frame after every await. Closing ends in _showReport, whose print and PDF
 * buttons call back into the backend.
 */
#include "modules/caisse/cash_session_frame.h"

#include "core/errors.h"
#include "core/logging.h"
#include "modules/caisse/cash_session_dialogs.h"
#include "modules/caisse/cash_session_rules.h"
#include "shared_ui/async_action.h"
#include "shared_ui/card.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/flow_layout.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/theme.h"
#include "shared_ui/window_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zivora {

namespace {

// Sets a "tone" dynamic property that style rules can select on, plus the font size and weight.
QLabel* text(const QString& value, const char* tone, int px, int weight, QWidget* parent) {
    auto* l = new QLabel(value, parent);
    l->setProperty("tone", QString::fromLatin1(tone));
    l->setFont(Fonts::text(px, weight));
    return l;
}

// An outline button with an 18 px icon in the primary colour. The object name identifies each
// button.
QPushButton* bannerButton(const QString& label, const QString& icon, const char* name,
                          QWidget* parent) {
    auto* b = new QPushButton(label, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("variant", QStringLiteral("outline"));
    b->setIcon(Icons::icon(icon, theme::rgb(theme::kPrimary), 18));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// Both pieces are built before refresh(), because refresh() shows or hides the banner and may pass
// m_opening to setStandIn.
CashSessionFrame::CashSessionFrame(std::shared_ptr<CashSessionBackend> backend, QWidget* host,
                                   Placement placement)
    : QObject(host),
      m_backend(std::move(backend)),
      m_host(host),
      m_placement(std::move(placement)) {
    setObjectName(QStringLiteral("cashSessionFrame"));
    _buildBanner();
    _buildOpening();
    // Both stay hidden until refresh() has read the backend. Without this, the banner would show
    // with empty text on a till with no session.
    m_banner->hide();
    m_opening->hide();
    // addStrip is optional. The banner is handed over only here, and later calls only toggle its
    // visibility.
    if (m_placement.addStrip) m_placement.addStrip(m_banner);
    refresh();
}

CashSessionFrame::~CashSessionFrame() = default;

QWidget* CashSessionFrame::_buildBanner() {
    m_banner = new QWidget(m_host);
    m_banner->setObjectName(QStringLiteral("cashSessionBanner"));
    m_banner->setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(m_banner);
    column->setContentsMargins(20, 8, 20, 8);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(
        Icons::label(QStringLiteral("point_of_sale"), 22, theme::rgb(theme::kPrimary), m_banner));
    m_bannerText = text(QString(), "title", 13, 600, m_banner);
    m_bannerText->setObjectName(QStringLiteral("cashSessionBannerText"));
    m_bannerText->setWordWrap(true);
    row->addWidget(m_bannerText, 1);
    column->addLayout(row);
    // The buttons wrap under the text on a narrow window, beside it on a desktop.
    auto* buttons = new QWidget(m_banner);
    auto* flow = new FlowLayout(buttons, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    m_cashIn = bannerButton(QStringLiteral("Entrée de caisse"), QStringLiteral("add"),
                            "cashInButton", buttons);
    m_cashOut = bannerButton(QStringLiteral("Sortie de caisse"), QStringLiteral("remove"),
                             "cashOutButton", buttons);
    m_close = new QPushButton(QStringLiteral("Fermer la caisse"), buttons);
    m_close->setObjectName(QStringLiteral("closeCashButton"));
    m_close->setCursor(Qt::PointingHandCursor);
    flow->addWidget(m_cashIn);
    flow->addWidget(m_cashOut);
    flow->addWidget(m_close);
    // The buttons are first taken out of both layouts, so the widget never sits in two layouts at
    // once. They then go into the row on a desktop window or under the text otherwise. The lambda
    // runs once now and is given to WindowLayout::follow to run again.
    const auto place = [row, column, buttons, host = m_host] {
        row->removeWidget(buttons);
        column->removeWidget(buttons);
        if (WindowLayout::isDesktop(host))
            row->addWidget(buttons);
        else
            column->addWidget(buttons);
    };
    place();
    WindowLayout::follow(m_banner, place);
    // The returned task is dropped and the coroutine carries on alone. m_busy inside it keeps
    // repeat clicks from stacking dialogs.
    connect(m_cashIn, &QPushButton::clicked, this,
            [this] { (void)_movement(QString::fromLatin1(cashcodes::cashIn)); });
    connect(m_cashOut, &QPushButton::clicked, this,
            [this] { (void)_movement(QString::fromLatin1(cashcodes::cashOut)); });
    connect(m_close, &QPushButton::clicked, this, [this] { (void)_close(); });
    return m_banner;
}

QWidget* CashSessionFrame::_buildOpening() {
    m_opening = new QWidget(m_host);
    m_opening->setObjectName(QStringLiteral("cashOpeningPage"));
    auto* outer = new QVBoxLayout(m_opening);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto* card = new Card(m_opening);
    card->setObjectName(QStringLiteral("cashOpeningCard"));
    card->setMaximumWidth(440);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addWidget(
        Icons::label(QStringLiteral("point_of_sale"), 40, theme::rgb(theme::kPrimary), card), 0,
        Qt::AlignHCenter);
    auto* title = text(QStringLiteral("Ouvrir la caisse"), "title", 20, 700, card);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* hint = text(QStringLiteral("Comptez les espèces du tiroir avant la première vente."),
                      "muted", 13, 400, card);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addSpacing(6);
    column->addWidget(text(QStringLiteral("Fond de caisse (HTG)"), "caption", 13, 600, card));
    m_floatField = new QLineEdit(card);
    m_floatField->setObjectName(QStringLiteral("openingFloatField"));
    m_floatField->setPlaceholderText(QStringLiteral("Ex. 1000"));
    // This is only a hint for input methods. The text is still checked by readAmount in _open.
    m_floatField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(m_floatField);
    m_openingError = text(QString(), "warn", 13, 600, card);
    m_openingError->setObjectName(QStringLiteral("openingError"));
    m_openingError->setWordWrap(true);
    m_openingError->hide();
    column->addWidget(m_openingError);
    m_openButton = new QPushButton(QStringLiteral("Ouvrir la caisse"), card);
    m_openButton->setObjectName(QStringLiteral("openCashButton"));
    m_openButton->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_openButton);
    // Both the button and Enter in the field start _open. m_busy stops a second submission while
    // the first is waiting.
    connect(m_openButton, &QPushButton::clicked, this, [this] { (void)_open(); });
    connect(m_floatField, &QLineEdit::returnPressed, this, [this] { (void)_open(); });
    // The stretches of 1, 2 and 1 keep the card centred, and its 440 px maximum width caps it on
    // wide windows.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(card, 2);
    centre->addStretch(1);
    outer->addLayout(centre);
    // One part of stretch above and two below place the card above the vertical centre.
    outer->addStretch(2);
    return m_opening;
}

// When the backend throws, enabled stays false and session stays empty. The banner then hides and
// ask becomes false, so any opening page is handed back.
void CashSessionFrame::refresh() {
    bool enabled = false;
    std::optional<CashSession> session;
    try {
        enabled = m_backend->sessionsEnabled();
        session = m_backend->currentSession();
    } catch (const std::exception& e) {
        // Unreadable: the sale screen stays as it is; recording will say why.
        qCWarning(lcUi).noquote() << "till state unreadable:" << errorText(e);
    }
    m_banner->setVisible(session.has_value());
    if (session) m_bannerText->setText(cashrules::bannerText(*session));
    const bool ask = enabled && !session;
    // setStandIn and the focus change only when the choice flips. A refresh from a sync while the
    // cashier is typing leaves the page and the focus alone.
    if (ask == m_asking) return;
    m_asking = ask;
    // Passing nullptr gives the sale view back to the host.
    if (m_placement.setStandIn) m_placement.setStandIn(ask ? m_opening : nullptr);
    if (ask) m_floatField->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> CashSessionFrame::_open() {
    if (m_busy) co_return;
    // true allows an opening float of 0. Negative or unreadable text yields the message instead of
    // a number.
    const auto amount = cashrules::readAmount(m_floatField->text(), true);
    if (const QString* message = std::get_if<QString>(&amount)) {
        m_openingError->setText(*message);
        m_openingError->show();
        co_return;
    }
    m_openingError->hide();
    m_busy = true;
    // self and a copy of the shared backend are taken before the await. The lambda checks self
    // before it touches any member.
    QPointer<CashSessionFrame> self(this);
    const auto backend = m_backend;
    const double value = std::get<double>(amount);
    // If openSession throws, the lambda stops before the clear and the refresh, so the typed float
    // stays in the field for another try.
    co_await runScreenAction(m_host, QStringLiteral("Erreur: "), [&]() -> QCoro::Task<void> {
        backend->openSession(value);
        if (!self) co_return;
        m_floatField->clear();
        refresh();
        MessageBar::show(m_host, QStringLiteral("Caisse ouverte."));
        co_return;
    });
    // m_busy is only written while the frame still exists.
    if (self) m_busy = false;
}

QCoro::Task<void> CashSessionFrame::_movement(QString type) {
    if (m_busy) co_return;
    // Set before the dialog opens, so a second banner click while it is up does nothing.
    m_busy = true;
    QPointer<CashSessionFrame> self(this);
    const auto backend = m_backend;
    auto* dialog = new CashMovementDialog(type, m_host);
    // The guard tells whether the dialog object still exists once Dialogs::run returns, before its
    // values are read.
    QPointer<CashMovementDialog> guard(dialog);
    const int answer = co_await Dialogs::run(dialog);
    if (!self) co_return;
    // Only an accepted dialog records a movement. The amount and reason are copied out first,
    // because the lambda below runs after an await.
    if (answer == QDialog::Accepted && guard) {
        const double amount = guard->amount();
        const QString reason = guard->reason();
        co_await runScreenAction(m_host, QStringLiteral("Erreur: "), [&]() -> QCoro::Task<void> {
            backend->addCashMovement(type, amount, reason);
            // The movement is recorded either way. Only the confirmation needs the frame to still
            // be alive.
            if (self)
                MessageBar::show(m_host,
                                 cashrules::movementTitle(type) + QStringLiteral(" enregistrée."));
            co_return;
        });
    }
    if (self) m_busy = false;
}

// The running report is read before the dialog, because the dialog needs the expected cash. m_busy
// is set only after that read, so a failed read leaves the buttons usable.
QCoro::Task<void> CashSessionFrame::_close() {
    if (m_busy) co_return;
    QPointer<CashSessionFrame> self(this);
    const auto backend = m_backend;
    std::optional<CashSessionReport> sofar;
    try {
        const auto session = backend->currentSession();
        if (session) sofar = backend->report(session->id);
    } catch (const std::exception& e) {
        MessageBar::show(m_host, QStringLiteral("Erreur: ") + errorText(e));
        co_return;
    }
    // With no open session any more, refresh() brings the screen in line instead of showing a
    // dialog.
    if (!sofar) {
        refresh();
        co_return;
    }
    m_busy = true;
    auto* dialog = new CloseCashDialog(*sofar, m_host);
    QPointer<CloseCashDialog> guard(dialog);
    const int answer = co_await Dialogs::run(dialog);
    if (!self) co_return;
    // Stays empty when the dialog is cancelled or closeSession throws, so no report follows.
    std::optional<CashSessionReport> closed;
    if (answer == QDialog::Accepted && guard) {
        const double counted = guard->counted();
        const auto others = guard->countedOther();
        co_await runScreenAction(m_host, QStringLiteral("Erreur: "), [&]() -> QCoro::Task<void> {
            closed = backend->closeSession(counted, others);
            co_return;
        });
    }
    if (!self) co_return;
    // refresh() runs even on cancel. After a successful close with sessions on, it brings up the
    // opening page before the report is shown.
    m_busy = false;
    refresh();
    if (closed) co_await _showReport(std::move(*closed));
}

// The report is captured by value in both handlers, so they keep working after this coroutine's
// locals are gone. The connections are tied to this frame.
QCoro::Task<void> CashSessionFrame::_showReport(CashSessionReport report) {
    QPointer<CashSessionFrame> self(this);
    const auto backend = m_backend;
    auto* dialog = new CashReportDialog(report, m_host);
    connect(dialog, &CashReportDialog::printRequested, this,
            [this, report] { (void)_printReport(report); });
    // Saving the PDF is synchronous. Its path or its error is shown in the message bar.
    connect(dialog, &CashReportDialog::pdfRequested, this, [this, backend, report] {
        try {
            const QString path = backend->saveReportPdf(report);
            MessageBar::show(m_host, QStringLiteral("Rapport enregistré : ") + path);
        } catch (const std::exception& e) {
            MessageBar::show(m_host, QStringLiteral("Erreur: ") + errorText(e));
        }
    });
    // Waits until the report dialog ends. Until then the print and PDF buttons can be used any
    // number of times.
    co_await Dialogs::run(dialog);
}

// The copied backend pointer keeps the backend alive across the await. Errors are always logged
// but shown only while the frame exists.
QCoro::Task<void> CashSessionFrame::_printReport(CashSessionReport report) {
    QPointer<CashSessionFrame> self(this);
    const auto backend = m_backend;
    try {
        co_await backend->printReport(std::move(report));
    } catch (const std::exception& e) {
        qCWarning(lcUi).noquote() << "closing report not printed:" << errorText(e);
        if (self) MessageBar::show(m_host, QStringLiteral("Erreur d'impression: ") + errorText(e));
    }
}

}  // namespace zivora
