/*
 * Implements the company information backend by handing receipt settings to a ThermalPrintService
 * built on the given preference store, and copies a chosen logo image into the logo folder. The
 * copy goes through a ".part" file and a rename, so a failure along the way leaves any earlier
 * logo in place.
 */
#include "modules/settings/company_info_backend.h"

#include "core/app_paths.h"
#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zivora {

ServiceCompanyInfoBackend::ServiceCompanyInfoBackend(PreferenceStore& preferences)
    : m_thermal(preferences) {}

QCoro::Task<ReceiptPrintSettings> ServiceCompanyInfoBackend::getReceiptSettings() {
    // Forwards to the thermal print service; any exception it throws reaches the caller.
    co_return co_await m_thermal.getReceiptSettings();
}

QCoro::Task<void> ServiceCompanyInfoBackend::saveReceiptSettings(ReceiptPrintSettings values) {
    co_await m_thermal.saveReceiptSettings(std::move(values));
}

QString ServiceCompanyInfoBackend::logoFolder() {
    return QDir(AppPaths::documentsDir()).filePath(QStringLiteral("receipt_assets"));
}

QString copyReceiptLogo(const QString& chosenFile, const QString& folder) {
    const QFileInfo source(chosenFile);
    if (!source.isFile()) throw AppException(QStringLiteral("Fichier introuvable : ") + chosenFile);
    if (!QDir().mkpath(folder))
        throw AppException(QStringLiteral("Dossier impossible à créer : ") + folder);
    const QString suffix = source.suffix();
    const QString target = QDir(folder).filePath(
        QStringLiteral("receipt_logo") +
        (suffix.isEmpty() ? QStringLiteral(".png") : QStringLiteral(".") + suffix));
    if (QFileInfo(target) == source) return target;  // the copy itself was chosen again
    // Copy beside the target first so a failed copy leaves the earlier logo intact.
    const QString partial = target + QStringLiteral(".part");
    // A leftover ".part" from an earlier failure is removed first, since QFile::copy does not
    // overwrite an existing file.
    QFile::remove(partial);
    if (!QFile::copy(chosenFile, partial))
        throw AppException(QStringLiteral("Copie impossible vers ") + target);
    // QFile::rename fails when the target exists, so the old logo is removed just before the
    // rename.
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        // The partial copy is removed on failure so the next attempt starts clean.
        QFile::remove(partial);
        throw AppException(QStringLiteral("Copie impossible vers ") + target);
    }
    return target;
}

}  // namespace zivora
