/*
 * Declares the named set-up steps for platform services and runs them before the first screen.
 * Each step is a function that throws to report a failure. The runner logs and counts each failure
 * and moves on to the next step, so one broken service never stops the others. A separate function
 * checks that SQLite can open a database and makes sure the databases folder exists.
 */
#include "app/startup.h"

#include "core/app_paths.h"
#include "core/config.h"
#include "core/errors.h"
#include "data/preferences/preference_store.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QImageReader>
#include <QStandardPaths>

#include <SQLiteCpp/Database.h>

#include <stdexcept>

namespace zivora {

// The list order is the order registerPlatformServices runs the steps in. The two empty lambdas
// need no set-up, so they never fail.
std::vector<PlatformRegistration> defaultPlatformRegistrations() {
    return {
        {QStringLiteral("file_selector"), [] {}},
        {QStringLiteral("image_picker"),
         [] {
             // Throwing here makes the runner count this step as a failure and log the message.
             if (QImageReader::supportedImageFormats().isEmpty())
                 throw std::runtime_error("no image format available");
         }},
        {QStringLiteral("package_info"),
         [] {
             QCoreApplication::setOrganizationName(QString::fromLatin1(AppPaths::kCompanyName));
             QCoreApplication::setApplicationName(QString::fromLatin1(AppPaths::kProductName));
             // The version comes from versionText, which always returns the text fixed at build
             // time.
             QCoreApplication::setApplicationVersion(versionText());
         }},
        {QStringLiteral("path_provider"),
         [] {
             // An empty path means no folder can be found, so it is reported as a failure here
             // rather than later when a file is written.
             if (AppPaths::appSupportDir().isEmpty())
                 throw std::runtime_error("application-support folder unknown");
         }},
        {QStringLiteral("shared_preferences"),
         [] {
             // Opened once to prove the file can be; the application opens its own.
             const PreferenceStore probe;
             (void)probe.filePath();
         }},
        {QStringLiteral("url_launcher"), [] {}},
    };
}

// std::exception is caught first so its text can go into the warning; the catch-all counts throws
// of any other type. For example, if two of the six steps throw, this returns 2. An empty list
// returns 0.
int registerPlatformServices(const std::vector<PlatformRegistration>& registrations) {
    int failures = 0;
    for (const auto& r : registrations) {
        try {
            r.registerService();
        } catch (const std::exception& e) {
            ++failures;
            qWarning().noquote() << QStringLiteral(
                                        "Tried to register plugin %1 but it threw: %2. The "
                                        "application may not work as expected.")
                                        .arg(r.name, errorText(e));
        } catch (...) {
            ++failures;
            qWarning().noquote() << QStringLiteral(
                                        "Tried to register plugin %1 but it threw an unknown "
                                        "error. The application may not work as expected.")
                                        .arg(r.name);
        }
    }
    return failures;
}

// The inner block opens an in-memory database and closes it straight away, so a SQLite that cannot
// load throws before any folder work. That exception reaches the caller unchanged.
void _initDesktopSqliteIfNeeded() {
    { SQLite::Database probe(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE); }
    const QString dir = AppPaths::databasesDir();
    if (dir.isEmpty()) throw std::runtime_error("databases folder unknown");
    // mkpath also creates missing parent folders. The exists test skips it when the folder is
    // already there.
    if (!QDir(dir).exists() && !QDir().mkpath(dir))
        throw std::runtime_error("cannot create the databases folder " + dir.toStdString());
}

}  // namespace zivora
