#pragma once

#include "core/responsive.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>

class QWidget;

namespace zivora {

// The layout class of a window, measured on the window itself (the area the
// application draws in), never on the screen that asks: inside the desktop shell a
// screen is the window minus the sidebar, and would get the smaller class.
//
// The home shell owns one for its window and announces each threshold crossing;
// every screen it shows reads it through `of` / `follow`. A screen shown alone (a
// test, the screenshot tour) reads the size of its own top-level window instead.
class WindowLayout : public QObject {
    Q_OBJECT
public:
    // Follows `host`'s top-level window, whichever it is at the time of asking.
    explicit WindowLayout(QWidget* host);

    QSize windowSize() const;
    double windowWidth() const { return windowSize().width(); }
    LayoutClass layoutClass() const { return Responsive::layoutClass(windowWidth()); }

    // Measures the window again and announces a new class.
    void refresh();

    // The layout held by the nearest shell around `widget`, or nullptr.
    static WindowLayout* find(const QWidget* widget);
    // The size `widget` lays itself out by: its shell's window, else its own window.
    static QSize windowSizeOf(const QWidget* widget);
    static double widthOf(const QWidget* widget) { return windowSizeOf(widget).width(); }
    static LayoutClass classOf(const QWidget* widget) {
        return Responsive::layoutClass(widthOf(widget));
    }
    static bool isTablet(const QWidget* w) { return Responsive::isTablet(widthOf(w)); }
    static bool isDesktop(const QWidget* w) { return Responsive::isDesktop(widthOf(w)); }
    static bool isWideDesktop(const QWidget* w) { return Responsive::isWideDesktop(widthOf(w)); }

    // Calls `onChange` whenever `classOf(screen)` changes: the window crossed a
    // threshold, or the screen was moved into a shell or another window. The
    // follower lives as long as `screen`.
    static void follow(QWidget* screen, std::function<void()> onChange);

Q_SIGNALS:
    void layoutClassChanged(zivora::LayoutClass layoutClass);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _watch();

    QWidget* m_host;
    QPointer<QWidget> m_window;  // the window whose resizes we watch
    LayoutClass m_announced;
};

}  // namespace zivora
