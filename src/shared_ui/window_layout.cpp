/*
 * Tracks the layout class of a top-level window and tells screens when the class they read
 * changes. A WindowLayout filters resize and show events on its host's current window and emits
 * layoutClassChanged only when the class differs from the one it last announced. Each
 * ScreenFollower filters its own screen's events, listens to the nearest enclosing WindowLayout,
 * and calls its callback only when classOf(screen) differs from the last value it saw.
 */
#include "shared_ui/window_layout.h"

#include <QEvent>
#include <QWidget>

namespace zivora {

namespace {

// One per followed screen: watches where the screen is and what its window does.
class ScreenFollower : public QObject {
public:
    // Parented to the screen, so it is deleted with it; m_last starts at the current class, so
    // creating a follower never calls onChange.
    ScreenFollower(QWidget* screen, std::function<void()> onChange)
        : QObject(screen),
          m_screen(screen),
          m_onChange(std::move(onChange)),
          m_last(WindowLayout::classOf(screen)) {
        screen->installEventFilter(this);
        _resolve();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_screen) {
            switch (event->type()) {
                // A reparented screen may now sit under another shell or window, so the source is
                // looked up again before the class is compared.
                case QEvent::ParentChange:
                case QEvent::Show:
                case QEvent::Resize:
                    _resolve();
                    _check();
                    break;
                default:
                    break;
            }
        }
        // Returning false lets the screen handle every event as usual.
        return false;
    }

private:
    // Listens to the shell around the screen, when there is one now.
    void _resolve() {
        WindowLayout* source = WindowLayout::find(m_screen);
        if (source == m_source) return;
        // Drops the old shell's connection so that only the current source can trigger _check.
        if (m_source) disconnect(m_source, nullptr, this, nullptr);
        m_source = source;
        if (source) connect(source, &WindowLayout::layoutClassChanged, this, [this] { _check(); });
    }

    void _check() {
        const LayoutClass now = WindowLayout::classOf(m_screen);
        if (now == m_last) return;
        m_last = now;
        m_onChange();
    }

    QWidget* m_screen;
    std::function<void()> m_onChange;
    LayoutClass m_last;
    QPointer<WindowLayout> m_source;
};

}  // namespace

WindowLayout::WindowLayout(QWidget* host)
    : QObject(host), m_host(host), m_announced(Responsive::layoutClass(host->window()->width())) {
    setObjectName(QStringLiteral("windowLayout"));
    _watch();
}

QSize WindowLayout::windowSize() const {
    return m_host->window()->size();
}

void WindowLayout::refresh() {
    _watch();
    const LayoutClass now = layoutClass();
    if (now == m_announced) return;
    m_announced = now;
    Q_EMIT layoutClassChanged(now);
}

void WindowLayout::_watch() {
    QWidget* window = m_host->window();
    // The host can be moved into another top-level window; the filter moves with it, and an
    // unchanged window keeps its single filter.
    if (window == m_window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    window->installEventFilter(this);
}

bool WindowLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        refresh();
    return false;
}

WindowLayout* WindowLayout::find(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* layout = w->findChild<WindowLayout*>(QString(), Qt::FindDirectChildrenOnly))
            return layout;
    return nullptr;
}

QSize WindowLayout::windowSizeOf(const QWidget* widget) {
    if (const WindowLayout* layout = find(widget)) return layout->windowSize();
    return widget->window()->size();
}

void WindowLayout::follow(QWidget* screen, std::function<void()> onChange) {
    new ScreenFollower(screen, std::move(onChange));
}

}  // namespace zivora
