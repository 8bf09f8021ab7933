#include "host/main_window.h"

#include "app/zivora_app.h"
#include "core/window_placement.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "shared_ui/app_logo.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <vector>

namespace zivora {

namespace wp = window_placement;

MainWindow::MainWindow(QWidget* content, std::unique_ptr<PreferenceStore> preferences,
                       QWidget* parent)
    : QMainWindow(parent), m_preferences(std::move(preferences)) {
    setWindowTitle(QString::fromLatin1(ZivoraApp::kTitle));
    setCentralWidget(content);
    setGeometry(wp::kX, wp::kY, wp::kWidth, wp::kHeight);
}

MainWindow::~MainWindow() = default;

bool MainWindow::createNativeWindow() {
    winId();  // creates the native window, still hidden
    return windowHandle() != nullptr;
}

void MainWindow::placeOnScreen() {
    std::vector<wp::ScreenArea> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screens.push_back({primary->name(), primary->availableGeometry()});
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen())
            screens.push_back({s->name(), s->availableGeometry()});

    std::optional<wp::Place> saved;
    QString savedScreen;
    if (m_preferences) {
        if (const auto text = m_preferences->getString(prefkeys::windowGeometry))
            if (const auto rect = wp::parseRect(*text))
                saved = wp::Place{
                    *rect, m_preferences->getBool(prefkeys::windowMaximized).value_or(false)};
        savedScreen = m_preferences->getString(prefkeys::windowScreen).value_or(QString());
    }
    // Known on Windows once the native window exists; elsewhere the window manager
    // adds its frame later and keeps it on the screen itself.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const wp::Place place = wp::restore(saved, savedScreen, screens, frame);
    setGeometry(place.client);
    if (place.maximised) setWindowState(windowState() | Qt::WindowMaximized);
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

void MainWindow::_savePlace() {
    if (!m_preferences) return;
    // The size it had before being maximised, so that restoring it gives it back.
    const QRect normal = isMaximized() ? normalGeometry() : geometry();
    if (!normal.isValid()) return;
    m_preferences->setString(prefkeys::windowGeometry, wp::rectText(normal));
    m_preferences->setBool(prefkeys::windowMaximized, isMaximized());
    if (QScreen* s = screen()) m_preferences->setString(prefkeys::windowScreen, s->name());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    _savePlace();
    QMainWindow::closeEvent(event);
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
