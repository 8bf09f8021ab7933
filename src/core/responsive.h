#pragma once

#include <QSize>

namespace zivora {

// Layout classes by window width (logical pixels). Every threshold is inclusive:
// a width equal to it belongs to the larger class.
enum class LayoutClass { phone, tablet, desktop, wideDesktop };

// Pure layout rules shared by every screen. Nothing here keeps state; screens call
// them with their window width (and orientation) on every re-layout.
class Responsive {
public:
    static constexpr double kTabletMin = 700;
    static constexpr double kDesktopMin = 1024;
    static constexpr double kWideDesktopMin = 1280;

    static LayoutClass layoutClass(double width);

    static bool isTablet(double width) { return width >= kTabletMin; }
    static bool isDesktop(double width) { return width >= kDesktopMin; }
    static bool isWideDesktop(double width) { return width >= kWideDesktopMin; }
    static bool useSideNavigation(double width, bool landscape) {
        return isTablet(width) || landscape;
    }
    // Landscape when the window is wider than it is tall.
    static bool isLandscape(QSize size) { return size.width() > size.height(); }
    static bool useSideNavigation(QSize size) {
        return useSideNavigation(size.width(), isLandscape(size));
    }

    static double pagePadding(double width);     // 24 / 20 / 16
    static double gridSpacing(double width);     // 14 / 12 / 10
    static double sectionSpacing(double width);  // 20 / 16 / 14
    static double contentMaxWidth(double width);
    static double authCardMaxWidth(double width);
    static int homeStatsColumns(double width);
    static int shortcutsColumns(double width);
    static int productGridColumns(double width);

    // A grid's column count when the room it really has (the window minus the
    // sidebar, say) is narrow: `wanted` (the window's count), fewer when a column
    // would be narrower than `minColumnWidth`, never fewer than two of them.
    static int columnsThatFit(int wanted, double room, double minColumnWidth);
};

}  // namespace zivora
