/*
 * Checks that isoTimeText and parseIsoTime agree: text made from a millisecond count reads back to
 * the same count, and the parser accepts several common ways of writing one instant while
 * rejecting text that is incomplete, out of range or followed by anything else.
 */
#include "server_time.h"

#include <gtest/gtest.h>

namespace zivora::server {
namespace {

TEST(ServerTime, CursorTextRoundTripsToTheMillisecond) {
    for (std::int64_t ms : {0LL, 1LL, 999LL, 1'765'700'000'123LL, 4'102'444'799'999LL}) {
        const std::string text = isoTimeText(ms);
        EXPECT_EQ(parseIsoTime(text), ms) << text;
    }
    EXPECT_EQ(isoTimeText(1'765'700'000'123LL), "2025-12-14T08:13:20.123Z");
}

TEST(ServerTime, ReadsCommonIsoFormsAndRefusesOthers) {
    const std::int64_t base = *parseIsoTime("2026-12-14T05:30:00.000Z");
    EXPECT_EQ(parseIsoTime("2026-12-14T05:30:00Z"), base);
    EXPECT_EQ(parseIsoTime("2026-12-14T05:30:00"), base);
    EXPECT_EQ(parseIsoTime("2026-12-14 05:30:00"), base);
    // An offset is taken off to reach UTC, so 00:30 at -05:00 and 06:30 at +0100 both land on
    // 05:30Z, the same instant as base.
    EXPECT_EQ(parseIsoTime("2026-12-14T00:30:00-05:00"), base);
    EXPECT_EQ(parseIsoTime("2026-12-14T06:30:00+0100"), base);
    // Extra precision is cut, never rounded up.
    EXPECT_EQ(parseIsoTime("2026-12-14T05:30:00.1239999Z"), base + 123);
    EXPECT_EQ(parseIsoTime("2026-12-14T05:30:00.5Z"), base + 500);
    for (const char* bad :
         {"", "hier", "2026-12-14", "2026-12-14T05:30", "2026-13-14T05:30:00",
          "2026-12-14T05:30:00.", "2026-12-14T05:30:00Zjunk", "2026-12-14T25:00:00"}) {
        EXPECT_FALSE(parseIsoTime(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace zivora::server
