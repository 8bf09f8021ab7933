#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>

namespace zivora {

// Material icons drawn from the bundled icon font, by their Material name
// ("home", "point_of_sale", "receipt_long", "inventory_2", "people", "payments",
// "local_shipping", "shopping_bag", "receipt", "summarize", "bar_chart",
// "settings", "cloud_off", "lock", ...).
// Navigation shows a destination's icon in outline, and filled once it is chosen.
enum class IconStyle { filled, outline };

class Icons {
public:
    // Code point of a Material icon name; 0 when the font has no such icon.
    static char32_t codepoint(const QString& name);
    static bool has(const QString& name) { return codepoint(name) != 0; }

    // The glyph as text, for labels drawn with Fonts::icon().
    static QString glyph(const QString& name);

    // The icon drawn at `size` logical pixels in `color`, sharp on high-DPI screens.
    // `outline` keeps a band of the glyph along its edges (2 px at 24) and empties
    // the rest: the font has the filled shapes only.
    static QPixmap pixmap(const QString& name, int size, const QColor& color,
                          qreal devicePixelRatio = 0, IconStyle style = IconStyle::filled);
    // A QIcon whose normal and selected/checked states may have their own colour.
    static QIcon icon(const QString& name, const QColor& color, int size = 24);
    static QIcon icon(const QString& name, const QColor& color, const QColor& activeColor,
                      int size = 24);

    // A fixed-size label showing the icon.
    static QLabel* label(const QString& name, int size, const QColor& color,
                         QWidget* parent = nullptr);
};

}  // namespace zivora
