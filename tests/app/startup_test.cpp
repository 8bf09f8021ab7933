/*
 * Tests the start-up steps. defaultPlatformRegistrations must list the six platform registrations
 * in a fixed order. registerPlatformServices must run every registration even when one throws, log
 * one line for the failure and return the number of failures. The desktop SQLite step must create
 * only the app support folder, leaving the database file uncreated and closed, and must throw when
 * the folder cannot be made.
 */
#include "app/startup.h"

#include "core/app_paths.h"
#include "data/database/app_database.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace zivora {
namespace {

using testing::EnvTest;

TEST(Startup, DefaultRegistrationsAreTheSixServicesInOrder) {
    std::vector<QString> names;
    for (const auto& r : defaultPlatformRegistrations()) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<QString>{
                         QStringLiteral("file_selector"), QStringLiteral("image_picker"),
                         QStringLiteral("package_info"), QStringLiteral("path_provider"),
                         QStringLiteral("shared_preferences"), QStringLiteral("url_launcher")}));
}

TEST(Startup, AFailingRegistrationIsLoggedAndTheNextOnesStillRun) {
    std::vector<int> ran;
    const std::vector<PlatformRegistration> regs = {
        {QStringLiteral("one"), [&] { ran.push_back(1); }},
        {QStringLiteral("two"),
         [&] {
             ran.push_back(2);
             throw std::runtime_error("boom");
         }},
        {QStringLiteral("three"), [&] { ran.push_back(3); }},
    };
    QStringList lines;
    // A static pointer is used because a Qt message handler is a plain function pointer and cannot
    // capture lines.
    static QStringList* sink = nullptr;
    sink = &lines;
    // Every message logged while registering goes into lines; the previous handler is put back
    // right after.
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& msg) { sink->append(msg); });
    const int failures = registerPlatformServices(regs);
    qInstallMessageHandler(previous);
    EXPECT_EQ(failures, 1);
    // The third registration still runs after the second throws.
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("two")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("boom")));
    // The single line names the failed registration, its error and a warning.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("may not work as expected")));
}

TEST_F(EnvTest, SqliteStepCreatesMissingParentsWithoutTouchingTheDatabase) {
    const QString nested = env.path(QStringLiteral("a/b/c"));
    AppPaths::setAppSupportDirOverride(nested);
    ASSERT_FALSE(QDir(nested).exists());
    _initDesktopSqliteIfNeeded();
    EXPECT_TRUE(QDir(nested).exists());
    // Only the folder is made: no database file appears and nothing is opened.
    EXPECT_FALSE(QFile::exists(nested + QStringLiteral("/zivora_stock.db")));
    EXPECT_FALSE(env.database().isOpen());

    // An existing folder is reused as it is.
    QFile marker(nested + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // A second call on the existing folder leaves its contents in place.
    _initDesktopSqliteIfNeeded();
    EXPECT_TRUE(QFile::exists(nested + QStringLiteral("/keep.txt")));
}

TEST_F(EnvTest, SqliteStepFailsWhenTheFolderCannotBeMade) {
    // A plain file stands where a folder is needed, so the nested path can never be created.
    QFile blocker(env.path(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppPaths::setAppSupportDirOverride(env.path(QStringLiteral("file/sub")));
    EXPECT_THROW(_initDesktopSqliteIfNeeded(), std::runtime_error);
}

}  // namespace
}  // namespace zivora
