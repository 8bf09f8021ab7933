#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace zivora::testing {

// Runs the test in another time zone and puts the old one back afterwards.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")) {
        if (m_had) m_old = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneGuard() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

}  // namespace zivora::testing
