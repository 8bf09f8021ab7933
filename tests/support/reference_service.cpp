/*
 * Finds, drives and stops the zivora-server program for tests. admin runs a one-shot command and
 * waits for it. start launches "serve" in m_process and polls until the port accepts connections,
 * and stop ends the process. Failures are reported with gtest ASSERT macros, which return only
 * from the current function.
 */
#include "support/reference_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

namespace zivora::testing {

QString ReferenceService::binary() {
    const QString fromEnv = qEnvironmentVariable("ZIVORA_SERVER_BINARY");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../server/zivora-server"));
}

bool ReferenceService::isBuilt() {
    return QFileInfo(binary()).isExecutable();
}

// The first element is the subcommand, and "--data <folder>" is inserted right after it: {"block",
// "x"} becomes block --data <folder> x. args must not be empty, since begin() is dereferenced.
void ReferenceService::admin(std::initializer_list<const char*> args,
                             std::pair<const char*, QString> envVar) {
    QProcess process;
    QStringList list;
    auto it = args.begin();
    list << QString::fromUtf8(*it++) << QStringLiteral("--data") << m_data;
    for (; it != args.end(); ++it) list << QString::fromUtf8(*it);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The whole system environment is inherited; one variable is added only when its name is
    // non-null.
    if (envVar.first) environment.insert(QString::fromLatin1(envVar.first), envVar.second);
    process.setProcessEnvironment(environment);
    process.start(binary(), list);
    ASSERT_TRUE(process.waitForFinished(30000));
    // The child's stderr is printed with the failure.
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

void ReferenceService::start(const QStringList& options) {
    // Binds port 0 to learn a free port, then releases it for the server to take.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    m_port = probe.serverPort();
    probe.close();
    m_process.setProgram(binary());
    m_process.setArguments(QStringList{QStringLiteral("serve"), QStringLiteral("--data"), m_data,
                                       QStringLiteral("--listen"),
                                       QStringLiteral("127.0.0.1:%1").arg(m_port)} +
                           options);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    ASSERT_TRUE(m_process.waitForStarted(10000));
    bool up = false;
    // Makes up to 100 attempts, each with a 100 ms connect wait plus a 50 ms sleep on failure, so
    // about 15 s at most.
    for (int i = 0; i < 100 && !up; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        up = socket.waitForConnected(100);
        if (!up) QThread::msleep(50);
    }
    ASSERT_TRUE(up) << "zivora-server did not start listening";
}

void ReferenceService::stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    // Asks the process to end, and kills it if it has not finished within 5 s.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) m_process.kill();
    m_process.waitForFinished(5000);
}

}  // namespace zivora::testing
