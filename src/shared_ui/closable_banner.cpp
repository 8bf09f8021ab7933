/*
 * Draws a horizontal strip with an icon, a word-wrapped message and a close button, all tinted
 * with the foreground colour given to the constructor and filled with the background colour.
 * Pressing the button only emits closeRequested; hiding or removing the banner is left to whoever
 * listens.
 */
#include "shared_ui/closable_banner.h"

#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace zivora {

ClosableBanner::ClosableBanner(const QString& iconName, const QString& message, QColor background,
                               QColor foreground, QWidget* parent)
    : QWidget(parent), m_background(background) {
    setObjectName(QStringLiteral("closableBanner"));
    auto* row = new QHBoxLayout(this);
    // The right margin is smaller than the left so the close button sits near the edge, while the
    // icon keeps some space from the left edge.
    row->setContentsMargins(16, 6, 6, 6);
    row->setSpacing(12);
    row->addWidget(Icons::label(iconName, 20, foreground, this), 0, Qt::AlignVCenter);
    m_message = new QLabel(message, this);
    m_message->setObjectName(QStringLiteral("bannerMessage"));
    m_message->setWordWrap(true);
    m_message->setFont(Fonts::text(13, 600));
    // The banner's own colour (it is a parameter of the banner, not of the theme).
    QPalette pal = m_message->palette();
    // Set on the label's palette, so a theme stylesheet that sets the window text colour elsewhere
    // does not reach this message.
    pal.setColor(QPalette::WindowText, foreground);
    m_message->setPalette(pal);
    row->addWidget(m_message, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("bannerClose"));
    m_close->setIcon(Icons::icon(QStringLiteral("close"), foreground, 18));
    m_close->setIconSize(QSize(18, 18));
    m_close->setToolTip(QStringLiteral("Fermer"));
    // Keeps the clickable area at 36 by 36 pixels although the icon itself is only 18.
    m_close->setMinimumSize(36, 36);
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    // Signal-to-signal connection: a click is forwarded as closeRequested with nothing else done
    // here.
    connect(m_close, &QToolButton::clicked, this, &ClosableBanner::closeRequested);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
}

QString ClosableBanner::message() const {
    return m_message->text();
}

void ClosableBanner::setMessage(const QString& message) {
    m_message->setText(message);
}

// A plain QWidget does not paint a background from the colour it was given, so the whole rectangle
// is filled here.
void ClosableBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_background);
}

}  // namespace zivora
