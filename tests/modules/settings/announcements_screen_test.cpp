#include "modules/settings/announcements_screen.h"
#include "modules/settings/fake_settings_backend.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using testing::FakeSettingsBackend;
using Body = AnnouncementsScreen::Body;

AppAnnouncementItem item(qint64 id, const QString& title, std::optional<QDateTime> at = {}) {
    return {id, title, QStringLiteral("Texte de ") + title, at};
}

class AnnouncementsScreenTest : public testing::EnvTest {
protected:
    std::unique_ptr<AnnouncementsScreen> make() {
        auto s = std::make_unique<AnnouncementsScreen>(fake);
        s->resize(400, 800);
        s->show();
        return s;
    }
    std::shared_ptr<FakeSettingsBackend> fake = std::make_shared<FakeSettingsBackend>();
};

TEST_F(AnnouncementsScreenTest, ShowsTheListAndMarksItSeen) {
    fake->announcements = {
        item(5, QStringLiteral("Nouveau rapport"), QDateTime(QDate(2025, 3, 7), QTime(14, 5))),
        item(3, QStringLiteral("Sans date"))};
    fake->fetchGate.holding = true;
    auto s = make();
    EXPECT_EQ(s->body(), Body::loading);
    EXPECT_FALSE(s->refreshButton()->isEnabled());
    fake->fetchGate.release();
    ASSERT_EVENTUALLY(s->body() == Body::list);
    EXPECT_EQ(fake->markedSeen, fake->announcements);
    EXPECT_TRUE(s->refreshButton()->isEnabled());
    const auto dates = s->findChildren<QLabel*>(QStringLiteral("announcementDate"));
    ASSERT_EQ(dates.size(), 1);  // the second has none
    EXPECT_EQ(dates.front()->text(), QStringLiteral("07/03/2025 14:05"));
    EXPECT_EQ(s->findChildren<QLabel*>(QStringLiteral("announcementTitle")).size(), 2);

    // A reload keeps the shown list while it runs.
    fake->fetchGate.holding = true;
    QTest::mouseClick(s->refreshButton(), Qt::LeftButton);
    EXPECT_TRUE(s->isLoading());
    EXPECT_EQ(s->body(), Body::list);
    fake->fetchGate.release();
    EXPECT_EVENTUALLY(!s->isLoading());
    EXPECT_EQ(fake->fetchCalls, 2);
}

TEST_F(AnnouncementsScreenTest, EmptyAndFailedStates) {
    auto empty = make();
    EXPECT_EVENTUALLY(empty->body() == Body::empty);

    fake->announcementsFail = true;
    auto failed = make();
    ASSERT_EVENTUALLY(failed->body() == Body::error);
    EXPECT_EQ(failed->errorText(), QStringLiteral("Impossible de charger les nouveautés."));
    fake->announcementsFail = false;
    fake->announcements = {item(1, QStringLiteral("Bienvenue"))};
    QTest::mouseClick(failed->retryButton(), Qt::LeftButton);
    EXPECT_EVENTUALLY(failed->body() == Body::list);
    EXPECT_TRUE(failed->errorText().isEmpty());
}

// The answer comes after the screen is gone: the list is still marked seen (the
// fetch and the mark are one step), but nothing is shown on the dead screen. With
// items to show, drawing them there would be a use after free the sanitizer stops.
TEST_F(AnnouncementsScreenTest, ClosedWhileLoadingTouchesNoWidget) {
    fake->announcements = {item(7, QStringLiteral("Nouveau rapport")),
                           item(6, QStringLiteral("Sans date"))};
    fake->fetchGate.holding = true;
    auto s = make();
    ASSERT_EQ(s->body(), Body::loading);
    s.reset();
    fake->fetchGate.release();
    EXPECT_EVENTUALLY(fake->markedSeen == fake->announcements);
    QTest::qWait(20);
    EXPECT_EQ(fake->fetchCalls, 1);
}

}  // namespace
}  // namespace zivora
