/*
 * Draws a checkable on/off button whose size is fixed to its size hint. paintEvent works out the
 * track, the knob and the focus ring from the current width and height on every paint, and puts
 * the knob at the right end when the switch is checked.
 */
#include "shared_ui/toggle_switch.h"

#include "shared_ui/theme.h"

#include <QPainter>

namespace zivora {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::StrongFocus);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, 4, width() - 2, height() - 8);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? theme::rgb(theme::kPrimary) : QColor(0xCBD5E1));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = height() - 4;
    // At 46 by 28 the knob is 24 across and sits at x 20 when checked, x 2 when not, so it keeps 2
    // pixels from either end.
    const qreal x = isChecked() ? width() - d - 2 : 2;
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0, 0, 0, 30), 1));
    p.drawEllipse(QRectF(x, 2, d, d));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(theme::withAlpha(theme::kPrimary, 0.5), 2));
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2, track.height() / 2);
    }
}

}  // namespace zivora
