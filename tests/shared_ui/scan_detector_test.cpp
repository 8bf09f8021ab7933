/*
 * Drives barcode-scan detection with a hand-set clock. ScanDetector is fed characters and Enter at
 * explicit millisecond times and must report a code only for a fast burst that Enter ends
 * promptly. ScanListener, attached to a widget, is checked end to end through real key events into
 * a line edit. Its clock is set by the test, so typing speed comes from the chosen step, not the
 * machine. Each result is an optional code, where std::nullopt means not a scan.
 */
#include "shared_ui/scan_detector.h"
#include "shared_ui/scan_listener.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zivora {
namespace {

// Keys as typed: each character after `gaps[i]` ms (the first one's gap is the pause
// before it), then Enter after `enterGap` ms.
struct Typing {
    const char* label;
    QString text;
    std::vector<qint64> gaps;  // one per character; a single value applies to all
    qint64 enterGap;
    std::optional<QString> scanned;
};

// Advances the shared clock by each character's gap before feeding that character, so gaps {8} on
// a 13-character code puts the keys 8 ms apart and Enter enterGap ms after the last one. With more
// than one gap there must be one per character, since they are indexed by position.
std::optional<QString> type(ScanDetector& d, const Typing& t, qint64& now) {
    for (int i = 0; i < t.text.size(); ++i) {
        now += t.gaps.size() == 1 ? t.gaps[0] : t.gaps[static_cast<size_t>(i)];
        d.character(t.text[i], now);
    }
    now += t.enterGap;
    return d.enter(now);
}

TEST(ScanDetector, ABurstEndingInEnterIsAScanAPersonTypingNever) {
    const Typing cases[] = {
        {"USB scanner, EAN-13",
         QStringLiteral("3017620422003"),
         {8},
         8,
         QStringLiteral("3017620422003")},
        {"Bluetooth scanner, uneven",
         QStringLiteral("96385074"),
         {400, 45, 12, 50, 3, 30, 49, 20},
         40,
         QStringLiteral("96385074")},
        {"scanner, Code 128 with letters",
         QStringLiteral("RIZ-25KG"),
         {5},
         5,
         QStringLiteral("RIZ-25KG")},
        {"scanner, shortest code", QStringLiteral("A123"), {10}, 10, QStringLiteral("A123")},
        {"hand-typed code ending in a digit",
         QStringLiteral("3017620422003"),
         {140},
         160,
         std::nullopt},
        {"hand-typed, Enter hit fast after the last digit",
         QStringLiteral("96385074"),
         {130},
         35,
         std::nullopt},
        {"fast typist, a short word", QStringLiteral("riz"), {35}, 40, std::nullopt},
        {"fast typist, one slow key in the middle",
         QStringLiteral("savon"),
         {200, 30, 45, 90, 30},
         40,
         std::nullopt},
        {"burst, then a pause before Enter",
         QStringLiteral("3017620422003"),
         {8},
         300,
         std::nullopt},
        // A pause inside a burst starts it again: only what follows reads as the code.
        {"one key too slow in a scan",
         QStringLiteral("30176204"),
         {8, 8, 8, 8, 51, 8, 8, 8},
         8,
         QStringLiteral("6204")},
        {"one key too slow near the end",
         QStringLiteral("30176204"),
         {8, 8, 8, 8, 8, 8, 51, 8},
         8,
         std::nullopt},
    };
    for (const Typing& t : cases) {
        SCOPED_TRACE(t.label);
        ScanDetector detector;
        // Every time in a case counts from this start, so the first gap is the pause before the
        // first key.
        qint64 now = 1'000'000;
        EXPECT_EQ(type(detector, t, now), t.scanned);
        // Enter ends the burst either way: a second Enter is never a scan.
        EXPECT_EQ(detector.enter(now + 5), std::nullopt);
    }
}

TEST(ScanDetector, WhatAPersonTypedBeforeAScanIsNotPartOfTheCode) {
    ScanDetector detector;
    qint64 now = 0;
    // Four keys 150 ms apart read as a person, and the 600 ms pause before the digits keeps that
    // text out of the burst that follows.
    for (QChar c : QStringLiteral("sel ")) detector.character(c, now += 150);
    now += 600;
    for (QChar c : QStringLiteral("3017620422003")) detector.character(c, now += 6);
    // burst() already holds the code before Enter, without the earlier typed text.
    EXPECT_EQ(detector.burst(), QStringLiteral("3017620422003"));
    EXPECT_EQ(detector.enter(now + 6), QStringLiteral("3017620422003"));
    // An arrow key in the middle ends the burst.
    for (QChar c : QStringLiteral("9638")) detector.character(c, now += 6);
    // interrupt() drops the four digits before it, so Enter returns only the four typed after it.
    detector.interrupt();
    for (QChar c : QStringLiteral("5074")) detector.character(c, now += 6);
    EXPECT_EQ(detector.enter(now + 6), QStringLiteral("5074"));
}

TEST(ScanListener, AScanIntoAFieldIsTakenBackAndItsEnterKeptBack) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* field = new QLineEdit(&host);
    layout->addWidget(field);
    host.show();
    qint64 now = 0;
    qint64 step = 5;
    ScanListener listener(&host);
    // Each clock read moves now forward by step, so changing step changes the apparent speed of
    // every following key.
    listener.setClock([&] { return now += step; });
    QSignalSpy scanned(&listener, &ScanListener::scanned);
    int returns = 0;
    // Counts the Enters that reach the field, showing whether the listener held a scan's Enter
    // back.
    QObject::connect(field, &QLineEdit::returnPressed, [&] { ++returns; });

    step = 150;
    QTest::keyClicks(field, QStringLiteral("sel"));
    now += 1000;  // the person stops; the scanner fires
    step = 5;
    QTest::keyClicks(field, QStringLiteral("3017620422003"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(scanned.count(), 1);
    EXPECT_EQ(scanned.at(0).at(0).toString(), QStringLiteral("3017620422003"));
    // The scanned digits are taken back out of the field, leaving only what the person typed
    // before them.
    EXPECT_EQ(field->text(), QStringLiteral("sel"));
    EXPECT_EQ(returns, 0);

    // A person's Enter goes through.
    step = 150;
    QTest::keyClicks(field, QStringLiteral("1234"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(scanned.count(), 1);
    // Slow keys stay in the field after the earlier text, and their Enter is passed on.
    EXPECT_EQ(field->text(), QStringLiteral("sel1234"));
    EXPECT_EQ(returns, 1);

    // Hidden, the screen hears nothing.
    host.hide();
    // With the host hidden, even a 5 ms burst ending in Enter emits no scanned signal.
    step = 5;
    QTest::keyClicks(field, QStringLiteral("96385074"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(scanned.count(), 1);
}

}  // namespace
}  // namespace zivora
