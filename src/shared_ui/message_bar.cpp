/*
 * Shows one floating message per window. show() dismisses the live bar already over the target
 * window, then creates a new bar as a child of that window. The bar places itself bottom-centre
 * and follows the window's resizes through an event filter. A bar ends by its single-shot timer
 * or, with kUntilDismissed, by its close button. Both paths go through dismiss(), which marks the
 * bar, hides it, emits dismissed and schedules its deletion.
 */
#include "shared_ui/message_bar.h"

#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace zivora {

namespace {
// Set before the null check in show(), so it records the text even when nothing is displayed.
QString g_lastText;
const char* kBarName = "zivoraMessageBar";
}  // namespace

MessageBar::MessageBar(QWidget* window, const QString& text, int durationMs)
    : QFrame(window), m_durationMs(durationMs) {
    setObjectName(QString::fromLatin1(kBarName));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(8);
    m_label = new QLabel(text, this);
    m_label->setWordWrap(true);
    m_label->setFont(Fonts::text(14, 400));
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_label, 1);
    // Only exactly -1 gets the close button; any other value, 0 included, starts the timer
    // instead.
    if (durationMs == kUntilDismissed) {
        auto* close = new QToolButton(this);
        close->setIcon(Icons::icon(QStringLiteral("close"), Qt::white, 18));
        close->setToolTip(QStringLiteral("Fermer"));
        close->setMinimumSize(36, 36);
        close->setCursor(Qt::PointingHandCursor);
        connect(close, &QToolButton::clicked, this, &MessageBar::dismiss);
        row->addWidget(close, 0, Qt::AlignVCenter);
    } else {
        row->setContentsMargins(16, 12, 16, 12);
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, &MessageBar::dismiss);
        m_timer->start(durationMs);
    }
    window->installEventFilter(this);
    reposition();
}

MessageBar* MessageBar::show(QWidget* anywhere, const QString& text, int durationMs) {
    g_lastText = text;
    if (!anywhere) return nullptr;
    QWidget* window = anywhere->window();
    if (MessageBar* old = current(window)) old->dismiss();
    auto* bar = new MessageBar(window, text, durationMs);
    // Qualified because the static MessageBar::show hides the inherited QWidget::show.
    bar->QFrame::show();
    bar->raise();
    return bar;
}

MessageBar* MessageBar::current(QWidget* anywhere) {
    if (!anywhere) return nullptr;
    const auto bars = anywhere->window()->findChildren<MessageBar*>(QString::fromLatin1(kBarName),
                                                                    Qt::FindDirectChildrenOnly);
    for (MessageBar* b : bars)
        if (!b->m_dismissed) return b;
    return nullptr;
}

QString MessageBar::lastText() {
    return g_lastText;
}

QString MessageBar::text() const {
    return m_label->text();
}

void MessageBar::dismiss() {
    // The timer, the close button and a newer show() may all call this; the flag makes dismissed
    // fire once.
    if (m_dismissed) return;
    m_dismissed = true;
    hide();
    Q_EMIT dismissed();
    deleteLater();
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) reposition();
    return QFrame::eventFilter(watched, event);
}

void MessageBar::reposition() {
    QWidget* w = parentWidget();
    if (!w) return;
    // Floating bar: full width less a margin on narrow windows, at most 560 wide.
    const int margin = 16;
    // A 400-wide window gives min(560, max(120, 368)) = 368; a 1000-wide one gives 560; a 100-wide
    // one gives 120, which is wider than the window.
    const int width = std::min(560, std::max(120, w->width() - 2 * margin));
    setFixedWidth(width);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((w->width() - width) / 2, w->height() - height - margin, width, height);
    raise();
}

}  // namespace zivora
