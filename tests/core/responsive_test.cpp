/*
 * Checks the width breakpoints that pick a layout class, and the spacings, maximum widths and
 * column counts derived from a window width. Each table-driven test feeds widths on both sides of
 * every threshold, and SCOPED_TRACE names the width that failed. Side navigation is checked
 * through two overloads: a width with a landscape flag, and a QSize whose orientation comes from
 * its sides. columnsThatFit is checked for how it lowers a wanted count to the room a grid really
 * has.
 */
#include "core/responsive.h"

#include <gtest/gtest.h>

namespace zivora {
namespace {

struct ClassCase {
    double width;
    LayoutClass expected;
};

TEST(ResponsiveTest, LayoutClassBoundariesAreInclusive) {
    // 699.5 is still phone, so the boundary is the 700 threshold itself and not a rounded width.
    // isTablet holds for every class from tablet up, and isDesktop for desktop and wide desktop.
    const ClassCase cases[] = {
        {0, LayoutClass::phone},          {699, LayoutClass::phone},
        {699.5, LayoutClass::phone},      {700, LayoutClass::tablet},
        {1023, LayoutClass::tablet},      {1024, LayoutClass::desktop},
        {1279, LayoutClass::desktop},     {1280, LayoutClass::wideDesktop},
        {2560, LayoutClass::wideDesktop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(Responsive::layoutClass(c.width), c.expected);
        EXPECT_EQ(Responsive::isTablet(c.width), c.expected != LayoutClass::phone);
        EXPECT_EQ(Responsive::isDesktop(c.width),
                  c.expected == LayoutClass::desktop || c.expected == LayoutClass::wideDesktop);
        EXPECT_EQ(Responsive::isWideDesktop(c.width), c.expected == LayoutClass::wideDesktop);
    }
}

TEST(ResponsiveTest, SideNavigationOnTabletOrLandscape) {
    EXPECT_FALSE(Responsive::useSideNavigation(400, false));
    EXPECT_TRUE(Responsive::useSideNavigation(400, true));  // landscape phone
    EXPECT_TRUE(Responsive::useSideNavigation(700, false));
    EXPECT_FALSE(Responsive::useSideNavigation(QSize(600, 900)));
    EXPECT_TRUE(Responsive::useSideNavigation(QSize(1000, 700)));
    // 650 x 400 is a phone width but wider than tall, so the landscape rule alone turns side
    // navigation on.
    EXPECT_TRUE(Responsive::useSideNavigation(QSize(650, 400)));
    // A square window is not landscape.
    EXPECT_FALSE(Responsive::useSideNavigation(QSize(500, 500)));
}

struct SpacingCase {
    double width;
    double padding, grid, section;
};

TEST(ResponsiveTest, SpacingsFollowTheLayoutClass) {
    // Wide desktop shares the desktop spacings: 1920 expects the same 24, 14 and 20 as 1024.
    const SpacingCase cases[] = {
        {400, 16, 10, 14},  {699, 16, 10, 14},  {700, 20, 12, 16},
        {1023, 20, 12, 16}, {1024, 24, 14, 20}, {1920, 24, 14, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(Responsive::pagePadding(c.width), c.padding);
        EXPECT_EQ(Responsive::gridSpacing(c.width), c.grid);
        EXPECT_EQ(Responsive::sectionSpacing(c.width), c.section);
    }
}

TEST(ResponsiveTest, WidthsAndColumnsAtTheirThresholds) {
    struct Case {
        double width;
        double content, authCard;
        int stats, shortcuts, products;
    };
    // These thresholds are not the layout-class ones. Stats switch at 900 and 1100, shortcuts at
    // 900, 1100 and 1400, and products at 1200 and 1600. Below 700 both maximum widths equal the
    // window width itself.
    const Case cases[] = {
        {400, 400, 400, 2, 3, 2},   {650, 650, 650, 2, 3, 2},   {699, 699, 699, 2, 3, 2},
        {700, 860, 480, 2, 3, 2},   {899, 860, 480, 2, 3, 2},   {900, 860, 480, 3, 4, 2},
        {1023, 860, 480, 3, 4, 2},  {1024, 1100, 480, 3, 4, 2}, {1099, 1100, 480, 3, 4, 2},
        {1100, 1100, 480, 4, 5, 2}, {1199, 1100, 480, 4, 5, 2}, {1200, 1100, 420, 4, 5, 3},
        {1280, 1280, 420, 4, 5, 3}, {1399, 1280, 420, 4, 5, 3}, {1400, 1280, 420, 4, 6, 3},
        {1500, 1280, 420, 4, 6, 3}, {1599, 1280, 420, 4, 6, 3}, {1600, 1480, 420, 4, 6, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(Responsive::contentMaxWidth(c.width), c.content);
        EXPECT_EQ(Responsive::authCardMaxWidth(c.width), c.authCard);
        EXPECT_EQ(Responsive::homeStatsColumns(c.width), c.stats);
        EXPECT_EQ(Responsive::shortcutsColumns(c.width), c.shortcuts);
        EXPECT_EQ(Responsive::productGridColumns(c.width), c.products);
    }
}

TEST(ResponsiveTest, GridsHoldFewerColumnsWhenTheirRoomIsNarrow) {
    struct Case {
        int wanted;
        double room;
        double minColumn;
        int expected;
    };
    // Traced: 700 over columns of 200 has room for three, so four drops to three. 100 over 140 has
    // room for none, yet the floor of two holds, unless only one was wanted.
    const Case cases[] = {
        {4, 1020, 200, 4},  // a 1280 window beside the wide sidebar: the window's count
        {4, 700, 200, 3},   // less room: one fewer
        {3, 347, 140, 2},   // a narrow products panel
        {3, 100, 140, 2},   // never fewer than two
        {1, 100, 140, 1},   // nor more than wanted
        {4, 0, 200, 4},     // not laid out yet: the window's count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        EXPECT_EQ(Responsive::columnsThatFit(c.wanted, c.room, c.minColumn), c.expected);
    }
}

}  // namespace
}  // namespace zivora
