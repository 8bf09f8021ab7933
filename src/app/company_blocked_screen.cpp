/*
 * Builds the blocked screen as a card centred on the theme background. The card holds a lock icon,
 * a fixed title, a word-wrapped reason label and a retry button. The reason can be replaced after
 * construction through setReason, which applies the same fallback text as the constructor. The
 * button only starts the stored coroutine and discards its task, so this widget never learns or
 * shows the result.
 */
#include "app/company_blocked_screen.h"

#include "shared_ui/card.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zivora {

CompanyBlockedScreen::CompanyBlockedScreen(const std::optional<QString>& reason,
                                           std::function<QCoro::Task<void>()> retry,
                                           QWidget* parent)
    : QWidget(parent), m_retryAction(std::move(retry)) {
    setObjectName(QStringLiteral("companyBlockedScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    // A stretch above the card and another below it (added at the end) keep the card vertically
    // centred.
    outer->addStretch(1);
    // The card is given a max width of 460, so on a wide window it stays a narrow column rather
    // than stretching.
    auto* card = new Card(this, 16);
    card->setObjectName(QStringLiteral("blockedCard"));
    card->setMaximumWidth(460);
    card->setShadow(24, 6, QColor(15, 23, 42, 30));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 28, 24, 24);
    column->setSpacing(0);
    column->addWidget(Icons::label(QStringLiteral("lock"), 42, theme::rgb(theme::kDanger), card), 0,
                      Qt::AlignHCenter);
    column->addSpacing(14);
    auto* title = new QLabel(QStringLiteral("Entreprise suspendue"), card);
    title->setObjectName(QStringLiteral("blockedTitle"));
    title->setFont(Fonts::text(20, 700));
    title->setAlignment(Qt::AlignCenter);
    title->setProperty("tone", QStringLiteral("title"));
    column->addWidget(title);
    column->addSpacing(10);
    m_reason = new QLabel(card);
    m_reason->setObjectName(QStringLiteral("blockedReason"));
    m_reason->setFont(Fonts::text(15, 400));
    m_reason->setAlignment(Qt::AlignCenter);
    m_reason->setWordWrap(true);
    m_reason->setProperty("tone", QStringLiteral("body"));
    column->addWidget(m_reason);
    column->addSpacing(22);
    m_retry = new QPushButton(QStringLiteral("Reverifier"), card);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setIcon(Icons::icon(QStringLiteral("refresh"), Qt::white, 20));
    m_retry->setIconSize(QSize(20, 20));
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        // Always enabled and silent: the gate redraws when the answer changes.
        if (m_retryAction) (void)m_retryAction();
    });
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    // The side stretches have factor 1 and the card has 100, so the card takes nearly all spare
    // width up to its 460-pixel maximum and the rest is split evenly on both sides.
    centre->addWidget(card, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    // The label is filled through setReason so the constructor and later updates use the same
    // fallback rule.
    setReason(reason);
}

void CompanyBlockedScreen::setReason(const std::optional<QString>& reason) {
    // Either no value, or a value made only of whitespace, shows kDefaultReason. Any other text is
    // shown as given, without trimming.
    const bool empty = !reason.has_value() || reason->trimmed().isEmpty();
    m_reason->setText(empty ? QString::fromUtf8(kDefaultReason) : *reason);
}

QString CompanyBlockedScreen::reasonText() const {
    return m_reason->text();
}

void CompanyBlockedScreen::paintEvent(QPaintEvent*) {
    // Fills the whole widget with the theme background before the children draw over it.
    QPainter(this).fillRect(rect(), theme::rgb(theme::kBackground));
}

}  // namespace zivora
