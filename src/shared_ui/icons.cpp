/*
 * Draws Material icons from the bundled icon font. A name is turned into a code point through the
 * font's codepoints file, read once into a table, and the glyph is then painted into a pixmap at
 * the requested size and pixel ratio. It is painted either filled, as a plain glyph, or as an
 * outline made by stroking the glyph's path and clipping the stroke back to the shape. QIcon and
 * QLabel helpers build on those pixmaps.
 */
#include "shared_ui/icons.h"

#include "shared_ui/fonts.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

namespace zivora {

namespace {

const QHash<QString, char32_t>& codepoints() {
    // A function-local static, so the file is read on first use and the table is shared by every
    // later call.
    static const QHash<QString, char32_t> table = [] {
        // Loads the icon font before any glyph is looked up or drawn.
        Fonts::ensureLoaded();
        QHash<QString, char32_t> t;
        QFile f(QStringLiteral(":/zivora/fonts/MaterialIcons-Regular.codepoints"));
        // If the file cannot be opened the table stays empty, so every name maps to 0 and every
        // icon draws blank.
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return t;
        QTextStream in(&f);
        QString line;
        while (in.readLineInto(&line)) {
            // Each line holds a name, a space and a hexadecimal code point. Lines with no name
            // before the space, or whose code does not parse, are skipped.
            const qsizetype space = line.indexOf(QLatin1Char(' '));
            if (space <= 0) continue;
            bool ok = false;
            const uint cp = line.mid(space + 1).trimmed().toUInt(&ok, 16);
            if (ok) t.insert(line.left(space), static_cast<char32_t>(cp));
        }
        return t;
    }();
    return table;
}

}  // namespace

char32_t Icons::codepoint(const QString& name) {
    return codepoints().value(name, 0);
}

QString Icons::glyph(const QString& name) {
    const char32_t cp = codepoint(name);
    // Code point 0 is the "no such icon" marker, so an unknown name gives an empty string.
    if (cp == 0) return QString();
    return QString::fromUcs4(&cp, 1);
}

QPixmap Icons::pixmap(const QString& name, int size, const QColor& color, qreal dpr,
                      IconStyle style) {
    // A ratio of 0 or less means "use the application's", or 1.0 when there is no application
    // object.
    if (dpr <= 0) dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap holds physical pixels: size 24 at ratio 2 gives 48 by 48, which is still drawn as
    // 24 logical pixels.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    const QString g = glyph(name);
    // An unknown name still gives a transparent pixmap of the right size, so layouts keep their
    // spacing.
    if (g.isEmpty()) return pm;
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = Fonts::icon(size);
    if (style == IconStyle::filled) {
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, g);
        return pm;
    }
    // The glyph's outline, placed where drawText centres it; stroked twice as wide
    // as the band, then cut back to the inside of the shape.
    const QFontMetricsF fm(font);
    QPainterPath shape;
    // Places the text path's baseline so the glyph lands where the AlignCenter drawText of the
    // filled style would put it.
    shape.addText(
        QPointF((size - fm.horizontalAdvance(g)) / 2, (size - fm.height()) / 2 + fm.ascent()), font,
        g);
    // The pen is size/6 wide, 4 at size 24. Half of it falls outside the shape, so the clip below
    // leaves a band of 2 pixels.
    p.strokePath(shape, QPen(color, size / 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Composition acts only where the source draws: the mask covers the whole icon.
    QImage inside(pm.size(), QImage::Format_ARGB32_Premultiplied);
    inside.setDevicePixelRatio(dpr);
    inside.fill(Qt::transparent);
    {
        QPainter m(&inside);
        m.setRenderHint(QPainter::Antialiasing);
        m.fillPath(shape, Qt::black);
    }
    // DestinationIn keeps the stroked pixels only where the mask is opaque, which cuts away the
    // half of the stroke that lies outside the glyph.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, inside);
    return pm;
}

QIcon Icons::icon(const QString& name, const QColor& color, int size) {
    return icon(name, color, color, size);
}

QIcon Icons::icon(const QString& name, const QColor& color, const QColor& activeColor, int size) {
    QIcon ic;
    // Pixmaps at ratios 1 and 2 let QIcon pick the sharp one on a normal or a high-DPI screen.
    for (qreal dpr : {1.0, 2.0}) {
        const QPixmap normal = pixmap(name, size, color, dpr);
        const QPixmap active = pixmap(name, size, activeColor, dpr);
        ic.addPixmap(normal, QIcon::Normal, QIcon::Off);
        // The active colour serves the checked, selected and active-checked states; only the plain
        // unchecked state uses `color`.
        ic.addPixmap(active, QIcon::Normal, QIcon::On);
        ic.addPixmap(active, QIcon::Selected, QIcon::Off);
        ic.addPixmap(active, QIcon::Active, QIcon::On);
    }
    return ic;
}

QLabel* Icons::label(const QString& name, int size, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(pixmap(name, size, color));
    // Fixed at the icon's logical size, so the label never stretches the icon in a layout.
    l->setFixedSize(size, size);
    l->setAlignment(Qt::AlignCenter);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

}  // namespace zivora
