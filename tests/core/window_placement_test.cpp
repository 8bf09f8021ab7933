/*
 * Checks the window placement helpers. defaultPlace fits the default client rectangle and its
 * frame into a screen's available area. restore brings back a saved place only while its named
 * screen still shows it. parseRect reads back what rectText wrote. The frame adds 16 to the width
 * and 39 to the height around the client area, which is why those numbers recur in the expected
 * rectangles.
 */
#include "core/window_placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace zivora {
namespace {

namespace wp = window_placement;

// A title bar of 31 and borders of 8, as a Windows 10 frame at 100 %.
const QMargins kFrame(8, 31, 8, 8);

TEST(WindowPlacementTest, TheDefaultWindowIsFittedIntoTheAvailableArea) {
    struct Case {
        const char* what;
        QRect available;
        QMargins frame;
        QRect expected;
    };
    // In these cases the frame's outer corner sits at 10, 10 when that point lies inside the area,
    // and at the area's own corner otherwise. So a task bar on the left gives 48 + 8 = 56, and one
    // on top gives 40 + 31 = 71.
    const Case cases[] = {
        {"full HD with a task bar: as asked", {0, 0, 1920, 1040}, kFrame, {18, 41, 1280, 720}},
        {"no frame known yet", {0, 0, 1920, 1040}, {}, {10, 10, 1280, 720}},
        // 720 + 39 does not fit in 728: shorter, and the frame moves up to the top.
        {"1366 x 768 laptop, 40 px task bar", {0, 0, 1366, 728}, kFrame, {18, 31, 1280, 689}},
        {"1280 x 1024: narrower, at the left edge", {0, 0, 1280, 984}, kFrame, {8, 41, 1264, 720}},
        {"task bar on the left", {48, 0, 1872, 1080}, kFrame, {56, 41, 1280, 720}},
        {"task bar on top", {0, 40, 1920, 1040}, kFrame, {18, 71, 1280, 720}},
        {"800 x 600", {0, 0, 800, 600}, kFrame, {8, 31, 784, 561}},
        {"smaller than the smallest window", {0, 0, 320, 300}, kFrame, {8, 31, 360, 400}},
        {"primary right of another screen", {1920, 0, 1366, 728}, kFrame, {1928, 31, 1280, 689}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const wp::Place place = wp::defaultPlace({QStringLiteral("A"), c.available}, c.frame);
        EXPECT_EQ(place.client, c.expected);
        EXPECT_FALSE(place.maximised);
        // Containment is only checked when the area can hold the minimum client size plus the
        // frame. The 320 x 300 case instead keeps the 360 x 400 minimum and overflows.
        if (c.available.width() >= wp::kMinWidth + 16 &&
            c.available.height() >= wp::kMinHeight + 39) {
            EXPECT_TRUE(c.available.contains(place.client.marginsAdded(c.frame)));
        }
    }
}

TEST(WindowPlacementTest, TheLastPlaceComesBackOnlyOnAScreenThatStillShowsIt) {
    const std::vector<wp::ScreenArea> screens = {
        {QStringLiteral("HDMI-1"), {0, 0, 1920, 1040}},
        {QStringLiteral("DP-2"), {1920, 0, 1366, 728}},
    };
    const QRect primaryDefault(18, 41, 1280, 720);
    struct Case {
        const char* what;
        std::optional<wp::Place> saved;
        QString screen;
        wp::Place expected;
    };
    // The shrunken screen is fitted to 1366 - 16 = 1350 by 728 - 39 = 689, with the frame at the
    // area's corner. Every case that cannot be restored falls back to the primary's default and
    // drops the maximised flag.
    const Case cases[] = {
        {"nothing saved", std::nullopt, QString(), {primaryDefault, false}},
        {"saved on the primary",
         wp::Place{{200, 150, 1000, 600}, false},
         QStringLiteral("HDMI-1"),
         {{200, 150, 1000, 600}, false}},
        {"maximised on the second screen",
         wp::Place{{2000, 60, 1200, 600}, true},
         QStringLiteral("DP-2"),
         {{2000, 60, 1200, 600}, true}},
        {"the second screen shrank: fitted to it",
         wp::Place{{1940, 40, 1600, 900}, false},
         QStringLiteral("DP-2"),
         {{1928, 31, 1350, 689}, false}},
        {"a screen no longer connected",
         wp::Place{{3500, 100, 1000, 600}, true},
         QStringLiteral("DP-3"),
         {primaryDefault, false}},
        {"off its screen",
         wp::Place{{5000, 100, 800, 600}, false},
         QStringLiteral("DP-2"),
         {primaryDefault, false}},
        {"no screen name saved",
         wp::Place{{200, 150, 1000, 600}, false},
         QString(),
         {primaryDefault, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wp::restore(c.saved, c.screen, screens, kFrame), c.expected);
    }
    // No screen at all (a headless start): the product's window as it is.
    EXPECT_EQ(wp::restore(std::nullopt, QString(), {}, kFrame).client, primaryDefault);
}

TEST(WindowPlacementTest, SavedRectanglesReadBackOrNotAtAll) {
    EXPECT_EQ(wp::parseRect(wp::rectText({-8, 12, 1280, 720})), QRect(-8, 12, 1280, 720));
    // Each bad text has the wrong field count, a non-integer field, or a width or height that is
    // not positive. A negative position, as in the round trip above, is accepted.
    for (const char* bad :
         {"", "1,2,3", "1,2,3,4,5", "a,b,c,d", "0,0,0,720", "0,0,1280,-1", "1.5,2,3,4"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(wp::parseRect(QString::fromLatin1(bad)).has_value());
    }
}

}  // namespace
}  // namespace zivora
