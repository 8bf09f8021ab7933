#pragma once

#include <QMargins>
#include <QRect>
#include <QString>

#include <optional>
#include <span>

namespace zivora {

// Where the main window opens. Rectangles are the window's client area (what
// QWidget::geometry gives) in logical units; `frame` is what the title bar and the
// borders add around it.
namespace window_placement {

// The product's window: a 1280 x 720 client area whose frame starts at (10, 10).
inline constexpr int kX = 10;
inline constexpr int kY = 10;
inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 720;

// The smallest client area we shrink to; a smaller screen gets this and scrolls.
inline constexpr int kMinWidth = 360;
inline constexpr int kMinHeight = 400;

struct ScreenArea {
    QString name;
    QRect available;  // the screen less its task bars and docks
};

struct Place {
    QRect client;
    bool maximised = false;

    bool operator==(const Place&) const = default;
};

// The client area `client` moved, then shrunk, until its frame lies inside
// `available` (never below the minimum size).
QRect fitInside(QRect client, QMargins frame, QRect available);

// The product's default window on `screen`, fitted.
Place defaultPlace(const ScreenArea& screen, QMargins frame);

// Where to open: the saved place when its screen is still there and the saved
// window still shows on it (fitted, in case that screen shrank), else the default
// on the first screen (the primary). No screens at all: the default as it is.
Place restore(const std::optional<Place>& saved, const QString& savedScreen,
              std::span<const ScreenArea> screens, QMargins frame);

// A saved place as the preferences keep it ("x,y,width,height"); nothing when the
// text is not four integers with a positive size.
std::optional<QRect> parseRect(const QString& text);
QString rectText(QRect rect);

}  // namespace window_placement

}  // namespace zivora
