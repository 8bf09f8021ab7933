#include "services/summary_upkeep.h"

#include "core/errors.h"
#include "core/logging.h"
#include "data/database/app_database.h"
#include "data/database/sales_summary.h"

#include <QElapsedTimer>

#include <utility>

namespace zivora {

namespace {
// Days rebuilt per turn of the event loop, as long as they fit in this time: one
// day of a very busy shop takes a few tens of milliseconds on its own.
constexpr qint64 kSliceMs = 12;
constexpr int kRetryMs = 5000;
constexpr int kMaxFailures = 3;
}  // namespace

SummaryUpkeep::SummaryUpkeep(AppDatabase& database, QObject* parent)
    : QObject(parent), m_database(database) {
    m_timer.setSingleShot(false);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &SummaryUpkeep::_slice);
}

void SummaryUpkeep::start() {
    m_failures = 0;
    if (!m_timer.isActive()) {
        m_timer.setInterval(0);
        m_timer.start();
    }
}

void SummaryUpkeep::_slice() {
    // Never opens the file itself: a closed or set-aside database has nothing pending
    // here, and the next opening starts this again.
    if (!m_database.isOpen()) {
        m_timer.stop();
        return;
    }
    try {
        QElapsedTimer clock;
        clock.start();
        bool more = true;
        while (more && clock.elapsed() < kSliceMs) {
            more = sales_summary::rebuildNextDay(m_database);
            if (more) m_worked = true;
        }
        m_timer.setInterval(0);
        if (more) return;
        m_timer.stop();
        if (std::exchange(m_worked, false)) {
            qCInfo(lcServices) << "sales summary rebuilt";
            Q_EMIT finished();
        }
    } catch (...) {
        // A day that could not be written (the file busy or full) stays pending; the
        // reports keep reading the sales meanwhile.
        qCWarning(lcServices).noquote()
            << "rebuilding the sales summary failed:" << errorText(std::current_exception());
        if (++m_failures >= kMaxFailures) {
            m_timer.stop();
            return;
        }
        m_timer.setInterval(kRetryMs);
    }
}

}  // namespace zivora
