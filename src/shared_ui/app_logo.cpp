/*
 * Paints the application's logo: a rounded square with a diagonal gradient between two theme
 * colours, a white "point_of_sale" glyph from the icon font, and a small bar under it. It can be a
 * fixed-size widget or a pixmap. Both go through paintLogo, which scales every measure from the
 * rectangle it is given.
 */
#include "shared_ui/app_logo.h"

#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace zivora {

namespace {
void paintLogo(QPainter& p, const QRectF& r, int radius) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, theme::rgb(theme::kPrimary));
    g.setColorAt(1, theme::rgb(theme::kBrandDark));
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, g);
    // At a height of 64 the glyph is 35 units. Its box is raised by 6% (about 3.8) to leave room
    // for the bar.
    const int glyph = static_cast<int>(r.height() * 0.56);
    p.setFont(Fonts::icon(glyph));
    p.setPen(Qt::white);
    p.drawText(r.adjusted(0, -r.height() * 0.06, 0, -r.height() * 0.06), Qt::AlignCenter,
               Icons::glyph(QStringLiteral("point_of_sale")));
    // A small teal mark under the till, echoing the "secure" shield colour.
    const qreal w = r.width() * 0.36;
    // At 64 × 64 the bar is 23.04 wide and 3.2 high, with its top at 53.12. The height never drops
    // below 2.
    const qreal h = std::max<qreal>(2, r.height() * 0.05);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::rgb(theme::kShield));
    p.drawRoundedRect(QRectF(r.center().x() - w / 2, r.bottom() - r.height() * 0.17, w, h), h / 2,
                      h / 2);
}
}  // namespace

AppLogo::AppLogo(int size, int radius, QWidget* parent) : QWidget(parent), m_radius(radius) {
    setObjectName(QStringLiteral("appLogo"));
    setFixedSize(size, size);
}

QPixmap AppLogo::pixmap(int size, int radius, qreal dpr) {
    // The pixmap holds size × dpr device pixels but is painted in logical units: a size of 32 at
    // dpr 2 gives 64 × 64 pixels.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintLogo(p, QRectF(0, 0, size, size), radius);
    return pm;
}

void AppLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintLogo(p, QRectF(rect()), m_radius);
}

}  // namespace zivora
