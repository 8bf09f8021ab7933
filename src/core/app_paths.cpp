/*
 * Works out the product's folders. Each lookup tries an environment variable, then an in-process
 * override, then the platform default, and returns a cleaned path. The Windows application-support
 * path is built from name segments cleaned of characters that folder names cannot hold. The
 * databases folder is the application-support folder, and backups sit inside the documents folder.
 * The overrides are plain globals read on every call, so a change applies to the next lookup.
 */
#include "core/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zivora {

namespace {
QString g_appSupportOverride;
QString g_documentsOverride;

// A value that is empty or only blanks counts as unset. Any other value is trimmed and cleaned, so
// "/tmp/x/ " becomes "/tmp/x".
QString fromEnv(const char* name) {
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? QString() : QDir::cleanPath(value);
}
}  // namespace

// Example: "A:b?. " has ':' and '?' replaced to give "A_b_. ", then the trailing blank and dot are
// stripped, leaving "A_b_". A name made only of dots or blanks becomes empty, and callers must
// handle that.
QString AppPaths::cleanSegment(const QString& name) {
    QString out = name;
    for (QChar& c : out) {
        switch (c.unicode()) {
            case '<':
            case '>':
            case ':':
            case '"':
            case '/':
            case '\\':
            case '|':
            case '?':
            case '*':
                c = QLatin1Char('_');
                break;
            default:
                break;
        }
    }
    // Trailing blanks and dots, in any mix ("name. ." is not a valid folder either).
    while (!out.isEmpty() && (out.back().isSpace() || out.back() == QLatin1Char('.'))) out.chop(1);
    // The 255 limit counts UTF-16 code units, not visible characters.
    if (out.size() > 255) out.truncate(255);
    return out;
}

// Example: base "C:/R", company "", product "" and program name "pos" give "C:/R/pos". If the
// program name also cleans to empty, the trailing "/" is removed by cleanPath and only the base is
// left.
QString AppPaths::windowsAppSupportDir(const QString& roamingBase, const QString& company,
                                       const QString& product, const QString& exeBaseName) {
    QString path = roamingBase;
    const QString cleanCompany = cleanSegment(company);
    if (!cleanCompany.isEmpty()) path += QLatin1Char('/') + cleanCompany;
    QString cleanProduct = cleanSegment(product);
    if (cleanProduct.isEmpty()) cleanProduct = cleanSegment(exeBaseName);
    path += QLatin1Char('/') + cleanProduct;
    return QDir::cleanPath(path);
}

QString AppPaths::appSupportDir() {
    // The environment variable is checked before the override, so a test override has no effect
    // while ZIVORA_APP_DATA_DIR is set.
    if (const QString env = fromEnv("ZIVORA_APP_DATA_DIR"); !env.isEmpty()) return env;
    if (!g_appSupportOverride.isEmpty()) return g_appSupportOverride;
#ifdef Q_OS_WIN
    // Roaming application data; GenericDataLocation is the local one on Windows.
    const QString roaming = QDir::cleanPath(qEnvironmentVariable("APPDATA"));
    // completeBaseName removes only the last extension, so "pos.app.exe" gives "pos.app".
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return windowsAppSupportDir(roaming, QString::fromLatin1(kCompanyName),
                                QString::fromLatin1(kProductName), exe);
#else
    // Company and product come from the constants, not the names set on QCoreApplication.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(kCompanyName) +
                           QLatin1Char('/') + QLatin1String(kProductName));
#endif
}

QString AppPaths::documentsDir() {
    if (const QString env = fromEnv("ZIVORA_DOCUMENTS_DIR"); !env.isEmpty()) return env;
    if (!g_documentsOverride.isEmpty()) return g_documentsOverride;
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // If the platform reports no documents folder, the home folder is used instead.
    if (docs.isEmpty()) docs = QDir::homePath();
    return QDir::cleanPath(docs);
}

// The database file and the application-support files share one folder.
QString AppPaths::databasesDir() {
    return appSupportDir();
}

// The result is not created on disk here.
QString AppPaths::backupsDir() {
    return QDir(documentsDir()).filePath(QStringLiteral("backups"));
}

// The stored path is cleaned. An empty text clears the override, and the default rule applies
// again.
void AppPaths::setAppSupportDirOverride(const QString& dir) {
    g_appSupportOverride = dir.isEmpty() ? QString() : QDir::cleanPath(dir);
}

void AppPaths::setDocumentsDirOverride(const QString& dir) {
    g_documentsOverride = dir.isEmpty() ? QString() : QDir::cleanPath(dir);
}

}  // namespace zivora
