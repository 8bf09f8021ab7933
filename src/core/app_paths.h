#pragma once

#include <QString>

namespace zivora {

// Where the product keeps its files. Everything that touches the disk asks here,
// so tests (and several instances side by side) can point it elsewhere.
//
// Application-support folder: the environment variable ZIVORA_APP_DATA_DIR wins,
// then a test override, then the platform rule (Windows: roaming application data
// + company + product, each cleaned; elsewhere the platform's per-user data folder).
// Documents folder: ZIVORA_DOCUMENTS_DIR, then a test override, then the
// platform's documents folder.
class AppPaths {
public:
    static QString appSupportDir();
    static QString documentsDir();
    // The folder of the database file (the application-support folder).
    static QString databasesDir();
    // The local backups of the database: "backups" in the documents folder, beside
    // the exports, away from the file they copy.
    static QString backupsDir();

    // Test overrides; an empty text removes the override.
    static void setAppSupportDirOverride(const QString& dir);
    static void setDocumentsDirOverride(const QString& dir);

    // One path segment cleaned as Windows folder names require: <>:"/\|?* become
    // "_", trailing blanks and dots removed, cut to 255 characters.
    static QString cleanSegment(const QString& name);

    // The Windows rule, separated so it can be checked anywhere: base + company +
    // product; a missing product uses the program's file name without extension, a
    // missing company leaves its level out.
    static QString windowsAppSupportDir(const QString& roamingBase, const QString& company,
                                        const QString& product, const QString& exeBaseName);

    static constexpr const char* kCompanyName = "ZivoraPos";
    static constexpr const char* kProductName = "ZivoraPos";
};

}  // namespace zivora
