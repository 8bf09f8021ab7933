/*
 * Maps a window width to layout choices: a layout class, spacing, maximum content and card widths,
 * and grid column counts. Each function is a stateless ladder of width thresholds, where the first
 * bound met decides.
 */
#include "core/responsive.h"

#include <algorithm>

namespace zivora {

LayoutClass Responsive::layoutClass(double width) {
    // Tested widest first: a width of 1300 also passes the narrower tests, but returns here before
    // reaching them.
    if (isWideDesktop(width)) return LayoutClass::wideDesktop;
    if (isDesktop(width)) return LayoutClass::desktop;
    if (isTablet(width)) return LayoutClass::tablet;
    return LayoutClass::phone;
}

double Responsive::pagePadding(double width) {
    if (isDesktop(width)) return 24;
    return isTablet(width) ? 20 : 16;
}

double Responsive::gridSpacing(double width) {
    if (isDesktop(width)) return 14;
    return isTablet(width) ? 12 : 10;
}

double Responsive::sectionSpacing(double width) {
    if (isDesktop(width)) return 20;
    return isTablet(width) ? 16 : 14;
}

double Responsive::contentMaxWidth(double width) {
    if (width >= 1600) return 1480;
    if (width >= 1280) return 1280;
    if (width >= 1024) return 1100;
    if (width >= 700) return 860;
    // Below 700 there is no cap, so the content spans the whole width.
    return width;
}

double Responsive::authCardMaxWidth(double width) {
    // The middle band gets the wider card on purpose: tablets have room for it.
    if (width >= 1200) return 420;
    if (width >= 700) return 480;
    return width;
}

int Responsive::homeStatsColumns(double width) {
    if (width >= 1100) return 4;
    return width >= 900 ? 3 : 2;
}

int Responsive::shortcutsColumns(double width) {
    if (width >= 1400) return 6;
    if (width >= 1100) return 5;
    return width >= 900 ? 4 : 3;
}

int Responsive::productGridColumns(double width) {
    if (width >= 1600) return 4;
    return width >= 1200 ? 3 : 2;
}

int Responsive::columnsThatFit(int wanted, double room, double minColumnWidth) {
    const int floor = std::min(2, wanted);
    if (room <= 0 || minColumnWidth <= 0) return wanted;
    // For example, wanted 4, room 500 and minimum 200 gives 2; room 100 gives 0, which is raised
    // to the floor of 2. A wanted count under 2 is its own floor.
    return std::clamp(static_cast<int>(room / minColumnWidth), floor, wanted);
}

}  // namespace zivora
