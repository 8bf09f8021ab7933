/*
 * Checks that a NoticeReloader attached to a widget reloads once for each burst of notices that
 * match its mask and ignores other data. While the widget is hidden it holds matching notices back
 * and reloads once when the widget is shown again, and not at all if nothing new arrived in
 * between.
 */
#include "app/notice_reloader.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace zivora {
namespace {

// A burst of notices gives one reload, other data none, and a hidden screen
// reloads when shown again.
TEST(NoticeReloaderTest, ReloadsOncePerBurstOfItsChangesAndWaitsWhileHidden) {
    ChangeNotices notices;
    QWidget screen;
    int reloads = 0;
    // Watches only sales and debts, so product and client notices must not trigger a reload.
    new NoticeReloader(&screen, notices, DataChange::sales | DataChange::debts,
                       [&reloads] { ++reloads; });
    screen.show();
    QCoreApplication::processEvents();

    const struct {
        const char* what;
        std::vector<DataChanges> notices;
        int reloads;
    } cases[] = {
        {"a sale", {DataChange::sales | DataChange::products}, 1},
        {"a pull's burst", {DataChange::sales, DataChange::debts, DataChange::sales}, 1},
        {"products only", {DataChange::products, DataChange::clients}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reloads = 0;
        // A case's notices are sent without running the event loop between them, so they form a
        // single burst.
        for (DataChanges what : c.notices) notices.notify(what);
        QCoreApplication::processEvents();
        EXPECT_EQ(reloads, c.reloads);
    }

    reloads = 0;
    screen.hide();
    notices.notify(DataChange::debts);
    notices.notify(DataChange::sales);
    // Matching notices sent while hidden are remembered but not acted on.
    QCoreApplication::processEvents();
    EXPECT_EQ(reloads, 0);
    screen.show();
    QCoreApplication::processEvents();
    // Showing the widget again performs the one deferred reload.
    EXPECT_EQ(reloads, 1);
    // Shown again with nothing new: no reload.
    screen.hide();
    screen.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(reloads, 1);
}

}  // namespace
}  // namespace zivora
