/*
 * Declares the static text builders the backups screen uses for dates, sizes, sales counts,
 * confirmations and outcomes.
 */
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace zivora {

// The words of the backups screen, apart from its pixels.
class BackupsTexts {
public:
    static QString when(const QDateTime& takenAt);  // 12/12/2026 18:40
    static QString size(qint64 bytes);              // 2,4 Mo
    // An empty optional yields "ventes illisibles", zero yields "aucune vente".
    static QString sales(const std::optional<qint64>& count);
    static QString rowDetail(qint64 bytes, const std::optional<qint64>& sales);
    static QString explanation(const QString& folder);
    static QString restoreTitle(const QDateTime& takenAt);
    static QString restoreQuestion(const QDateTime& takenAt, qint64 unsentRows);
    static QString restored(const QDateTime& takenAt, const QString& keptAt);
    static QString copied(const QString& path);
    static QString backedUp(const QDateTime& takenAt);
    // done and total are pages; the result is a truncated percentage.
    static QString progress(qint64 done, qint64 total);
};

}  // namespace zivora
