/*
 * Paints a rounded rectangle in a fill colour, with an optional border line and an optional drop
 * shadow. Each setter stores its value and calls update(), so the next paintEvent draws with it.
 */
#include "shared_ui/card.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace zivora {

Card::Card(QWidget* parent, int radius, QColor fill)
    : QFrame(parent), m_radius(radius), m_fill(fill) {
    setObjectName(QStringLiteral("card"));
    setAttribute(Qt::WA_TranslucentBackground, false);
}

void Card::setFill(const QColor& fill) {
    m_fill = fill;
    update();
}

void Card::setBorder(const QColor& color, qreal width) {
    m_border = color;
    m_borderWidth = width;
    update();
}

void Card::setRadius(int radius) {
    m_radius = radius;
    update();
}

void Card::setShadow(int blur, int offsetY, QColor color) {
    if (blur <= 0) {
        setGraphicsEffect(nullptr);
        return;
    }
    // Each call builds a new effect; setGraphicsEffect deletes any effect the widget already had.
    auto* effect = new QGraphicsDropShadowEffect(this);
    effect->setBlurRadius(blur);
    effect->setOffset(0, offsetY);
    effect->setColor(color);
    setGraphicsEffect(effect);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the path, so insetting by half its width keeps the whole stroke inside
    // the widget: a 2-pixel border is inset by 1.
    const qreal inset = m_borderWidth / 2;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
    p.fillPath(path, m_fill);
    if (m_borderWidth > 0) {
        p.setPen(QPen(m_border, m_borderWidth));
        p.drawPath(path);
    }
}

}  // namespace zivora
