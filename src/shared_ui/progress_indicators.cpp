/*
 * Two painted indicators, each driven by its own QTimer ticking every kFrameMs. The timer runs
 * only between show and hide events, so a hidden indicator repaints nothing. CircularProgress
 * turns a 270-degree arc. LinearProgress slides a segment until setFraction gets a non-negative
 * value, then fills the track to that fraction and stops its timer.
 */
#include "shared_ui/progress_indicators.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace zivora {

namespace {
constexpr int kFrameMs = 16;
}

CircularProgress::CircularProgress(int size, qreal stroke, QColor color, QWidget* parent)
    : QWidget(parent), m_stroke(stroke), m_color(color), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("circularProgress"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // At 8 degrees a frame, a full turn takes 45 frames, about 0.72 s.
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void CircularProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Half the stroke, plus 1, keeps the pen inside the widget. Stroke 3 on a 40-wide widget gives
    // an inset of 2.5 and a 35-wide arc rectangle.
    const qreal inset = m_stroke / 2 + 1;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt arc angles are in sixteenths of a degree, and positive angles run counter-clockwise, so
    // negating m_angle turns the arc clockwise.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void CircularProgress::showEvent(QShowEvent*) {
    m_timer->start();
}
void CircularProgress::hideEvent(QHideEvent*) {
    m_timer->stop();
}

LinearProgress::LinearProgress(int height, QColor color, QColor track, QWidget* parent)
    : QWidget(parent), m_color(color), m_track(track), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("linearProgress"));
    setFixedHeight(height);
    setMinimumWidth(40);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % 120;
        update();
    });
}

void LinearProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(track, m_track);
    const qreal w = width();
    if (m_fraction >= 0) {
        QPainterPath filled;
        filled.addRoundedRect(QRectF(0, 0, w * std::min(m_fraction, 1.0), height()), radius,
                              radius);
        p.setClipPath(track);
        p.fillPath(filled, m_color);
        return;
    }
    // A segment of 40 % of the width sliding from left to right.
    const qreal seg = w * 0.4;
    // x runs from -seg at phase 0 to w at phase 120. On a 200-wide bar seg is 80, and phase 60
    // gives -80 + 280 * 0.5 = 60.
    const qreal x = -seg + (w + seg) * (m_phase / 120.0);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(x, 0, seg, height()), radius, radius);
    p.setClipPath(track);
    p.fillPath(bar, m_color);
}

void LinearProgress::setFraction(double fraction) {
    m_fraction = fraction;
    if (m_fraction >= 0)
        m_timer->stop();
    else if (isVisible())
        m_timer->start();
    update();
}

void LinearProgress::showEvent(QShowEvent*) {
    if (m_fraction < 0) m_timer->start();
}
void LinearProgress::hideEvent(QHideEvent*) {
    m_timer->stop();
}

}  // namespace zivora
