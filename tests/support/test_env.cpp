/*
 * Gives each test a temporary root holding appdata and documents folders, and points AppPaths at
 * them. It creates the preference store, change notices and database lazily, on first use. The
 * destructor undoes every global override. The database is wired to the notices when it is made,
 * and is destroyed before them.
 */
#include "support/test_env.h"

#include "core/app_paths.h"
#include "core/ids.h"
#include "data/database/app_database.h"
#include "data/database/change_notices.h"
#include "data/preferences/preference_store.h"

#include <QDir>

namespace zivora::testing {

TestEnv::TestEnv() {
    // The temporary root and its contents are removed when m_root is destroyed.
    EXPECT_TRUE(m_root.isValid());
    QDir(m_root.path()).mkpath(QStringLiteral("appdata"));
    QDir(m_root.path()).mkpath(QStringLiteral("documents"));
    AppPaths::setAppSupportDirOverride(appDir());
    AppPaths::setDocumentsDirOverride(documentsDir());
}

TestEnv::~TestEnv() {
    // The database is reset first because it was handed a pointer to the notices object.
    m_database.reset();
    m_notices.reset();
    m_preferences.reset();
    AppPaths::setAppSupportDirOverride(QString());
    AppPaths::setDocumentsDirOverride(QString());
    // Clears both instances even if pinClock was never called.
    Clock::setInstance(nullptr);
    IdGenerator::setInstance(nullptr);
}

QString TestEnv::appDir() const {
    return m_root.path() + QStringLiteral("/appdata");
}

QString TestEnv::documentsDir() const {
    return m_root.path() + QStringLiteral("/documents");
}

QString TestEnv::path(const QString& relative) const {
    return m_root.path() + QLatin1Char('/') + relative;
}

PreferenceStore& TestEnv::preferences() {
    // Made lazily, so a test that uses only preferences never opens a database.
    if (!m_preferences) m_preferences = std::make_unique<PreferenceStore>();
    return *m_preferences;
}

ChangeNotices& TestEnv::notices() {
    if (!m_notices) m_notices = std::make_unique<ChangeNotices>();
    return *m_notices;
}

AppDatabase& TestEnv::database() {
    if (!m_database) {
        m_database = std::make_unique<AppDatabase>();
        // Hooked to the notices before it is returned, so its first commit is already announced.
        m_database->setChangeNotices(&notices());
    }
    return *m_database;
}

FixedClock& TestEnv::pinClock(const QString& localIso) {
    // Parsed with Qt::ISODateWithMs; a malformed string gives an invalid QDateTime.
    m_clock.set(QDateTime::fromString(localIso, Qt::ISODateWithMs));
    // Installed once; later calls only move the time of the same clock.
    if (!m_clockInstalled) {
        Clock::setInstance(&m_clock);
        m_clockInstalled = true;
    }
    return m_clock;
}

}  // namespace zivora::testing
