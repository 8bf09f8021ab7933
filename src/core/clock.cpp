/*
 * Provides the swappable process-wide time source and the local date-time text stored in rows. All
 * helpers read time through Clock::instance(), so an installed test clock controls every
 * timestamp.
 */
#include "core/clock.h"

#include <chrono>

namespace zivora {

namespace {
const SystemClock g_systemClock;
const Clock* g_clock = &g_systemClock;

// Rounds the quotient toward negative infinity. Example: -1500 / 1000 gives -1 in C++, but the
// remainder -500 is non-zero and the signs differ, so the result is -2.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
}  // namespace

QDateTime Clock::now() const {
    // Floor division keeps times before 1970 on the correct millisecond.
    return QDateTime::fromMSecsSinceEpoch(floorDiv(nowMicros(), 1000), Qt::LocalTime);
}

const Clock& Clock::instance() {
    return *g_clock;
}

void Clock::setInstance(const Clock* clock) {
    // The clock is not owned, so the caller must keep it alive while it is installed.
    g_clock = clock ? clock : &g_systemClock;
}

qint64 SystemClock::nowMicros() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString dateTimeText(qint64 microsSinceEpoch) {
    const qint64 ms = floorDiv(microsSinceEpoch, 1000);
    // Because ms is floored, micro always lies in 0..999. Example: -1500 µs gives ms -2 and micro
    // 500.
    const int micro = static_cast<int>(microsSinceEpoch - ms * 1000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Example: 1,000,120 µs gives ms 1000 and micro 120, so ".000" is followed by "120".
    if (micro != 0) text += QStringLiteral("%1").arg(micro, 3, 10, QLatin1Char('0'));
    return text;
}

QString dateTimeText(const QDateTime& local) {
    // Anything finer than a millisecond is dropped, since QDateTime holds only milliseconds.
    return local.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString nowText() {
    return dateTimeText(Clock::instance().nowMicros());
}

QDateTime nowLocal() {
    return Clock::instance().now();
}

qint64 nowMicros() {
    return Clock::instance().nowMicros();
}

}  // namespace zivora
