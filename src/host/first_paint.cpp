/*
 * Watches one window's events and, on its first paint only, prints "painted", flushes stdout and
 * queues an application quit. It is parented to the window, so the window deletes it.
 */
#include "host/first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace zivora {

FirstPaintQuit::FirstPaintQuit(QWidget& window) : QObject(&window) {
    window.installEventFilter(this);
}

bool FirstPaintQuit::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Paint && !m_seen) {
        m_seen = true;
        std::fputs("painted\n", stdout);
        std::fflush(stdout);
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    }
    return false;
}

}  // namespace zivora
