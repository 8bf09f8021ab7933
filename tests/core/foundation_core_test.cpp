/*
 * Tests the core helpers. It covers ids from newId and swapping their generator, the date-time
 * text form with its millisecond and microsecond rule and its use of the installed clock, the
 * rules for app folder paths, and the text of the error types. Tests that change the clock or the
 * app folders do so through a TestEnv.
 */
#include "core/app_paths.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/ids.h"

#include "support/test_env.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <stdexcept>

namespace zivora {
namespace {

TEST(Ids, AreVersionFourUuidsInLowerCase) {
    // Version 4 layout: the third group starts with 4, the fourth starts with 8, 9, a or b, and
    // every letter is lower case.
    const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = newId();
        ASSERT_EQ(id.size(), 36);
        ASSERT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // 2000 draws must give 2000 distinct ids.
    EXPECT_EQ(seen.size(), 2000);
}

TEST(Ids, GeneratorCanBeReplacedAndRestored) {
    struct Fixed : IdGenerator {
        QString newId() override { return QStringLiteral("fixed"); }
    } fixed;
    IdGenerator::setInstance(&fixed);
    EXPECT_EQ(newId(), QStringLiteral("fixed"));
    // Passing nullptr goes back to the default generator, which yields 36-character ids again.
    IdGenerator::setInstance(nullptr);
    EXPECT_EQ(newId().size(), 36);
}

TEST(DateTimeText, MillisecondsAlwaysMicrosecondsOnlyWhenNotZero) {
    const QDateTime local =
        QDateTime::fromString(QStringLiteral("2025-03-07T14:05:09.120"), Qt::ISODateWithMs);
    // Microseconds since the epoch; each case adds its extra to this base.
    const qint64 base = local.toMSecsSinceEpoch() * 1000;
    struct Case {
        qint64 extraMicros;
        const char* expected;
    };
    // Milliseconds always get three digits, and microseconds add three more only when they are not
    // zero; taking off 120000 microseconds leaves exactly .000.
    const Case cases[] = {
        {0, "2025-03-07T14:05:09.120"},
        {345, "2025-03-07T14:05:09.120345"},
        {5, "2025-03-07T14:05:09.120005"},
        {-120000, "2025-03-07T14:05:09.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dateTimeText(base + c.extraMicros), QString::fromLatin1(c.expected));
    EXPECT_EQ(dateTimeText(local), QStringLiteral("2025-03-07T14:05:09.120"));
}

TEST(DateTimeText, NowFollowsTheInstalledClock) {
    testing::TestEnv env;
    env.pinClock(QStringLiteral("2026-01-31T23:59:59.999"));
    EXPECT_EQ(nowText(), QStringLiteral("2026-01-31T23:59:59.999"));
    EXPECT_EQ(Clock::instance().now().date(), QDate(2026, 1, 31));
    // One millisecond past the last moment of the day rolls the text over to the next day.
    env.clock().advanceMs(1);
    EXPECT_EQ(nowText().left(10), QStringLiteral("2026-02-01"));
}

TEST(AppPaths, CleanSegmentFollowsWindowsFolderRules) {
    struct Case {
        QString in;
        QString out;
    };
    // Characters that Windows forbids in folder names become underscores, trailing dots and spaces
    // are cut, leading spaces stay, and 300 characters are cut to 255.
    const Case cases[] = {
        {QStringLiteral("ZivoraPos"), QStringLiteral("ZivoraPos")},
        {QStringLiteral("a<b>c:d\"e/f\\g|h?i*j"), QStringLiteral("a_b_c_d_e_f_g_h_i_j")},
        {QStringLiteral("Shop.  "), QStringLiteral("Shop")},
        {QStringLiteral("Shop. . "), QStringLiteral("Shop")},
        {QStringLiteral("  lead"), QStringLiteral("  lead")},
        {QString(300, QLatin1Char('x')), QString(255, QLatin1Char('x'))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppPaths::cleanSegment(c.in), c.out) << c.in.toStdString();
}

TEST(AppPaths, WindowsRuleLeavesOutMissingCompanyAndFallsBackToProgramName) {
    const QString base = QStringLiteral("C:/Users/u/AppData/Roaming");
    // Company and program name give two levels, an empty company leaves one level, an empty
    // program name falls back to the fourth argument, and each segment is cleaned.
    EXPECT_EQ(AppPaths::windowsAppSupportDir(base, QStringLiteral("ZivoraPos"),
                                             QStringLiteral("ZivoraPos"), QStringLiteral("x")),
              base + QStringLiteral("/ZivoraPos/ZivoraPos"));
    EXPECT_EQ(AppPaths::windowsAppSupportDir(base, QString(), QStringLiteral("P:os"),
                                             QStringLiteral("x")),
              base + QStringLiteral("/P_os"));
    EXPECT_EQ(AppPaths::windowsAppSupportDir(base, QStringLiteral("Co"), QString(),
                                             QStringLiteral("ZivoraPos")),
              base + QStringLiteral("/Co/ZivoraPos"));
}

TEST(AppPaths, EnvironmentVariableWinsOverOverride) {
    testing::TestEnv env;
    EXPECT_EQ(AppPaths::appSupportDir(), env.appDir());
    // While set, the environment variable takes the place of the test's override; once it is
    // removed, the override applies again.
    qputenv("ZIVORA_APP_DATA_DIR", env.path(QStringLiteral("other")).toUtf8());
    EXPECT_EQ(AppPaths::appSupportDir(), env.path(QStringLiteral("other")));
    qunsetenv("ZIVORA_APP_DATA_DIR");
    // With no variable set, the databases folder is the app folder itself.
    EXPECT_EQ(AppPaths::databasesDir(), env.appDir());
    EXPECT_EQ(AppPaths::documentsDir(), env.documentsDir());
}

TEST(Errors, TextFormsCarryTheirPrefix) {
    EXPECT_EQ(errorText(AppException(QStringLiteral("Stock insuffisant."))),
              QStringLiteral("Exception: Stock insuffisant."));
    EXPECT_EQ(errorText(UnsupportedOperation(QStringLiteral("Bluetooth"))),
              QStringLiteral("Unsupported operation: Bluetooth"));
    // A plain standard exception keeps its message without a prefix.
    EXPECT_EQ(errorText(std::runtime_error("disk I/O error")), QStringLiteral("disk I/O error"));
    // An exception_ptr gives the same text as the exception it holds.
    EXPECT_EQ(errorText(std::make_exception_ptr(AppException(QStringLiteral("é")))),
              QStringLiteral("Exception: é"));
    EXPECT_STREQ(AppException(QStringLiteral("x")).what(), "Exception: x");
}

}  // namespace
}  // namespace zivora
