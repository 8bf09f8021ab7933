#include "host/main_window.h"

#include "app/zivora_app.h"
#include "shared_ui/app_logo.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace zivora {

MainWindow::MainWindow(QWidget* content, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromLatin1(ZivoraApp::kTitle));
    setCentralWidget(content);
    setGeometry(kX, kY, kWidth, kHeight);
}

bool MainWindow::createNativeWindow() {
    winId();  // creates the native window, still hidden
    return windowHandle() != nullptr;
}

void MainWindow::showWhenFirstFrameReady() {
    QPointer<MainWindow> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->ensurePolished();
        if (self->layout()) self->layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Draw the content once before the window appears.
        (void)self->centralWidget()->grab();
        self->show();
    });
}

bool MainWindow::event(QEvent* event) {
    // The icon draws the till glyph of the icon font, whose loading (with the other
    // faces) waits until the first frame is out.
    if (event->type() == QEvent::Paint && !m_iconQueued) {
        m_iconQueued = true;
        QTimer::singleShot(0, this, [this] { setWindowIcon(QIcon(AppLogo::pixmap(256, 48))); });
    }
    return QMainWindow::event(event);
}

}  // namespace zivora
