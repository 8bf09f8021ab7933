#include "host/win_host.h"

#include <QGuiApplication>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include "host/windows/com_apartment.h"
#include "host/windows/startup_console.h"
#include "host/windows/title_bar_theme.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#endif

namespace zivora {

#ifdef Q_OS_WIN

namespace {

HWND nativeHandle(const QWidget& window) {
    // internalWinId() never creates the native window behind our back.
    return reinterpret_cast<HWND>(window.internalWinId());
}

// Re-applies the title-bar theme when the system announces a theme or colour
// change, and when Qt recreates the native window. Owned by the window.
class TitleBarThemeFollower final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit TitleBarThemeFollower(QWidget& window) : QObject(&window), m_window(&window) {
        window.installEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (m_window == nullptr || eventType != "windows_generic_MSG") return false;
        const auto* msg = static_cast<const MSG*>(message);
        const HWND handle = nativeHandle(*m_window);
        if (handle != nullptr && msg->hwnd == handle &&
            win32::isThemeChangeMessage(msg->message, msg->lParam)) {
            win32::applySystemTitleBarTheme(handle);
        }
        return false;  // Qt still handles the message itself
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::WinIdChange) {
            win32::applySystemTitleBarTheme(nativeHandle(*m_window));
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

}  // namespace

HostPlatformScope::HostPlatformScope() {
    win32::attachStartupConsole();
    m_com = std::make_unique<win32::ComApartment>();
    if (!m_com->isSingleThreaded()) {
        std::fprintf(stderr,
                     "COM is already in multi-threaded mode on the window thread (0x%08lx); "
                     "print and file dialogs may not open.\n",
                     static_cast<unsigned long>(m_com->result()));
    }
}

HostPlatformScope::~HostPlatformScope() = default;

void followSystemTitleBarTheme(QWidget& window) {
    auto* follower = new TitleBarThemeFollower(window);
    QCoreApplication::instance()->installNativeEventFilter(follower);
    // winId() creates the native window now, still hidden, so the first frame
    // already has the right title bar.
    win32::applySystemTitleBarTheme(reinterpret_cast<HWND>(window.winId()));
}

#else

namespace win32 {
class ComApartment {};
}  // namespace win32

HostPlatformScope::HostPlatformScope() {
    // Wayland matches windows to zivorapos.desktop by this name (X11 by StartupWMClass).
    QGuiApplication::setDesktopFileName(QStringLiteral("zivorapos"));
}

HostPlatformScope::~HostPlatformScope() = default;

void followSystemTitleBarTheme(QWidget&) {}

#endif

}  // namespace zivora
