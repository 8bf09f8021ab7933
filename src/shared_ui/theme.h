#pragma once

#include <QColor>

namespace zivora::theme {

// The product's colours, in one place so screens and the style sheet agree.
inline QColor rgb(unsigned v) {
    return QColor::fromRgb(v);
}

inline constexpr unsigned kPrimary = 0x1F6FEB;
inline constexpr unsigned kBackground = 0xF5F7FB;
inline constexpr unsigned kSurface = 0xFFFFFF;
inline constexpr unsigned kFieldFill = 0xF3F4F6;
inline constexpr unsigned kFieldBorder = 0xE5E7EB;
inline constexpr unsigned kText = 0x111827;
inline constexpr unsigned kTextMuted = 0x6B7280;

// Navigation colours of the home shell.
inline constexpr unsigned kNavBackground = 0x1F3B63;
inline constexpr unsigned kNavSelected = 0x35557E;

// Brand blues (login, opening and first-synchronisation screens).
inline constexpr unsigned kBrandDark = 0x063970;
inline constexpr unsigned kBrand = 0x0A4F92;
inline constexpr unsigned kBrandDeep = 0x042548;
inline constexpr unsigned kSyncBackground = 0xF0F4F8;
inline constexpr unsigned kTrack = 0xE2E8F0;
inline constexpr unsigned kLoginFieldFill = 0xF8FAFC;
inline constexpr unsigned kLoginLightArea = 0xF6F8FC;
inline constexpr unsigned kShield = 0x2EE1CA;

inline constexpr unsigned kDanger = 0xB91C1C;
inline constexpr unsigned kInfoBackground = 0xEFF6FF;
inline constexpr unsigned kInfoForeground = 0x1E3A5F;

// Colour of `v` with an alpha fraction (0..1), e.g. 70 % white.
inline QColor withAlpha(unsigned v, double alpha) {
    QColor c = QColor::fromRgb(v);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// "rgba(r, g, b, a)" for style sheets.
inline QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}
inline QString css(unsigned v) {
    return QColor::fromRgb(v).name();
}

}  // namespace zivora::theme
