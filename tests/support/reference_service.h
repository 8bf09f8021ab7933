#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

namespace zivora::testing {

// The reference web service (zivora-server) as a child process serving one data
// folder on 127.0.0.1; stopped when destroyed. Use from gtest fixtures: the
// start-up steps report with gtest assertions (wrap in ASSERT_NO_FATAL_FAILURE).
class ReferenceService {
public:
    explicit ReferenceService(QString dataDir) : m_data(std::move(dataDir)) {}
    ~ReferenceService() { stop(); }
    ReferenceService(const ReferenceService&) = delete;
    ReferenceService& operator=(const ReferenceService&) = delete;

    // The built program: ZIVORA_SERVER_BINARY, or ../server/zivora-server beside the tests.
    static QString binary();
    static bool isBuilt();

    // Runs one administration command on the data folder ("init", "block", …),
    // with one optional extra environment variable; a failure fails the test.
    void admin(std::initializer_list<const char*> args,
               std::pair<const char*, QString> envVar = {nullptr, QString()});

    // Serves on a free port and returns once it accepts connections; `options` are
    // added to the serve command ("--max-body-mb", "1").
    void start(const QStringList& options = {});
    void stop();

    quint16 port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    QString m_data;
    QProcess m_process;
    quint16 m_port = 0;
};

}  // namespace zivora::testing
