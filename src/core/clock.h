#pragma once

#include <QDateTime>
#include <QString>

namespace zivora {

// Time source. Everything that stamps rows or compares with "today" asks this,
// so tests can pin the date.
class Clock {
public:
    virtual ~Clock() = default;

    // Microseconds since 1970-01-01 UTC.
    virtual qint64 nowMicros() const = 0;

    // Current local time (millisecond precision).
    QDateTime now() const;

    // The process-wide clock: the system clock unless a test installed another.
    // Kept process-wide on purpose: it is the one seam tests pin time with, and
    // every layer stamps rows through it.
    static const Clock& instance();
    // Installs a clock (not owned); nullptr restores the system clock.
    static void setInstance(const Clock* clock);
};

class SystemClock final : public Clock {
public:
    qint64 nowMicros() const override;
};

// A clock that stays where it is told; for tests and tools.
class FixedClock final : public Clock {
public:
    explicit FixedClock(qint64 micros = 0) : m_micros(micros) {}
    explicit FixedClock(const QDateTime& at) : m_micros(at.toMSecsSinceEpoch() * 1000) {}
    qint64 nowMicros() const override { return m_micros; }
    void set(qint64 micros) { m_micros = micros; }
    void set(const QDateTime& at) { m_micros = at.toMSecsSinceEpoch() * 1000; }
    void advanceMs(qint64 ms) { m_micros += ms * 1000; }

private:
    qint64 m_micros;
};

// Local date-time text stored in rows: 2025-03-07T14:05:09.120, with three more
// digits (microseconds) only when they are not zero.
QString dateTimeText(qint64 microsSinceEpoch);
QString dateTimeText(const QDateTime& local);

// dateTimeText(Clock::instance().nowMicros()).
QString nowText();

// Clock::instance().now() and .nowMicros(), for code that only needs the time.
QDateTime nowLocal();
qint64 nowMicros();

}  // namespace zivora
