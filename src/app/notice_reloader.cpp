/*
 * Turns matching change notices into reloads. A notice that arrives while the screen is visible
 * starts a zero-delay single-shot timer. A notice that arrives while it is hidden sets a pending
 * flag, which the Show event filter turns into a reload.
 */
#include "app/notice_reloader.h"

#include <QEvent>
#include <QWidget>

namespace zivora {

NoticeReloader::NoticeReloader(QWidget* screen, ChangeNotices& notices, DataChanges what,
                               std::function<void()> reload)
    : QObject(screen), m_screen(screen), m_what(what), m_reload(std::move(reload)) {
    m_timer.setSingleShot(true);
    // A zero interval fires once control returns to the event loop, and an active timer is not
    // restarted, so matching notices in between give one reload.
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_reload) m_reload();
    });
    connect(&notices, &ChangeNotices::changed, this, &NoticeReloader::_changed);
    screen->installEventFilter(this);
}

void NoticeReloader::_changed(DataChanges changed) {
    if ((changed & m_what).toInt() == 0) return;
    if (m_screen->isVisible())
        _schedule();
    else
        m_pending = true;
}

void NoticeReloader::_schedule() {
    m_pending = false;
    if (!m_timer.isActive()) m_timer.start();
}

bool NoticeReloader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_screen && event->type() == QEvent::Show && m_pending) _schedule();
    return QObject::eventFilter(watched, event);
}

}  // namespace zivora
