#include "core/window_placement.h"

#include <QStringList>

#include <algorithm>

namespace zivora::window_placement {

QRect fitInside(QRect client, QMargins frame, QRect available) {
    if (!available.isValid()) return client;
    const int frameW = frame.left() + frame.right();
    const int frameH = frame.top() + frame.bottom();
    const int width = std::max(kMinWidth, std::min(client.width(), available.width() - frameW));
    const int height = std::max(kMinHeight, std::min(client.height(), available.height() - frameH));
    // The frame's top-left corner, moved back inside (left and top win when the
    // frame cannot fit at all: the title bar stays reachable).
    int x = client.x() - frame.left();
    int y = client.y() - frame.top();
    x = std::max(available.left(), std::min(x, available.right() + 1 - (width + frameW)));
    y = std::max(available.top(), std::min(y, available.bottom() + 1 - (height + frameH)));
    return {x + frame.left(), y + frame.top(), width, height};
}

Place defaultPlace(const ScreenArea& screen, QMargins frame) {
    // (10, 10) as the system counts, moved inside the screen when it is not there.
    const QRect wanted(kX + frame.left(), kY + frame.top(), kWidth, kHeight);
    return {fitInside(wanted, frame, screen.available), false};
}

Place restore(const std::optional<Place>& saved, const QString& savedScreen,
              std::span<const ScreenArea> screens, QMargins frame) {
    if (screens.empty())
        return {QRect(kX + frame.left(), kY + frame.top(), kWidth, kHeight), false};
    if (saved && saved->client.isValid()) {
        for (const ScreenArea& s : screens) {
            if (s.name != savedScreen) continue;
            // A window that would open (almost) off its screen is not a place to
            // come back to: its title bar must be on the screen.
            const QRect titleBar(saved->client.left(), saved->client.top() - frame.top(),
                                 saved->client.width(), std::max(1, frame.top()));
            if (!s.available.intersects(titleBar.isValid() ? titleBar : saved->client)) break;
            return {fitInside(saved->client, frame, s.available), saved->maximised};
        }
    }
    return defaultPlace(screens.front(), frame);
}

std::optional<QRect> parseRect(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return std::nullopt;
    }
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

QString rectText(QRect rect) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

}  // namespace zivora::window_placement
