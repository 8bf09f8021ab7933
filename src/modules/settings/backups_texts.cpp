/*
 * Turns backup data into the French texts of the backups screen: dates as day/month/year and time,
 * sizes in Ko, Mo or Go with one decimal and a decimal comma, counts with grouped thousands and
 * singular or plural wording, and the confirmation and outcome sentences. Every function is a pure
 * string builder with no state.
 */
#include "modules/settings/backups_texts.h"

#include <QDir>

namespace zivora {

namespace {

// 1234567 -> "1 234 567" (narrow no-break spaces, as French writes thousands).
QString grouped(qint64 n) {
    // Grouping works on the digits only, so the sign is put back afterwards and never counts as a
    // digit.
    QString digits = QString::number(n < 0 ? -n : n);
    // Inserts from the right every three digits: "12345" gets a space at position 2, giving "12
    // 345"; three digits or fewer get none.
    for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QChar(0x202F));
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

QString oneDecimal(double value) {
    // One decimal, with the dot replaced by a French decimal comma: 2.44 becomes "2,4".
    return QString::number(value, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

}  // namespace

QString BackupsTexts::when(const QDateTime& takenAt) {
    return takenAt.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// Uses 1024-based steps: under 1048576 bytes it is Ko, under 1073741824 it is Mo, otherwise Go.
// For 2516582 bytes, 2516582 / 1048576 is about 2.4, giving "2,4 Mo"; 0 bytes gives "0,0 Ko".
QString BackupsTexts::size(qint64 bytes) {
    constexpr double kKo = 1024.0;
    if (bytes < kKo * kKo) return oneDecimal(bytes / kKo) + QStringLiteral(" Ko");
    if (bytes < kKo * kKo * kKo) return oneDecimal(bytes / (kKo * kKo)) + QStringLiteral(" Mo");
    return oneDecimal(bytes / (kKo * kKo * kKo)) + QStringLiteral(" Go");
}

QString BackupsTexts::sales(const std::optional<qint64>& count) {
    // No count at all means the sales could not be read, which is worded differently from zero.
    if (!count) return QStringLiteral("ventes illisibles");
    if (*count == 0) return QStringLiteral("aucune vente");
    if (*count == 1) return QStringLiteral("1 vente");
    return grouped(*count) + QStringLiteral(" ventes");
}

QString BackupsTexts::rowDetail(qint64 bytes, const std::optional<qint64>& count) {
    return size(bytes) + QStringLiteral(" · ") + sales(count);
}

QString BackupsTexts::explanation(const QString& folder) {
    return QStringLiteral(
               "Une copie vérifiée des données est faite chaque jour, à la première ouverture "
               "ou synchronisation, dans « %1 ». Les 7 derniers jours et 4 semaines sont "
               "gardés.")
        .arg(QDir::toNativeSeparators(folder));
}

QString BackupsTexts::restoreTitle(const QDateTime& takenAt) {
    return QStringLiteral("Restaurer la sauvegarde du %1 ?").arg(when(takenAt));
}

QString BackupsTexts::restoreQuestion(const QDateTime& takenAt, qint64 unsentRows) {
    QString unsent;
    // Zero and one each get their own sentence; from two on the count is grouped, so 1500 reads "1
    // 500 lignes".
    if (unsentRows == 0)
        unsent = QStringLiteral(
            "Le fichier actuel ne contient aucune ligne non envoyée au "
            "service.");
    else if (unsentRows == 1)
        unsent = QStringLiteral("Le fichier actuel contient 1 ligne non envoyée au service.");
    else
        unsent = QStringLiteral("Le fichier actuel contient %1 lignes non envoyées au service.")
                     .arg(grouped(unsentRows));
    return unsent + QStringLiteral(
                        " Il sera gardé de côté, jamais supprimé, et remplacé par la "
                        "sauvegarde du %1 : ce qui a été enregistré depuis n’y sera plus, "
                        "sauf ce que le service a déjà reçu, qui reviendra à la prochaine "
                        "synchronisation.")
                        .arg(when(takenAt));
}

QString BackupsTexts::restored(const QDateTime& takenAt, const QString& keptAt) {
    QString text = QStringLiteral("Sauvegarde du %1 restaurée.").arg(when(takenAt));
    // The "kept in" sentence appears only when a path was returned.
    if (!keptAt.isEmpty())
        text += QStringLiteral(" L’ancien fichier est gardé dans « %1 ».")
                    .arg(QDir::toNativeSeparators(keptAt));
    return text;
}

QString BackupsTexts::copied(const QString& path) {
    return QStringLiteral("Sauvegarde copiée dans « %1 ».").arg(QDir::toNativeSeparators(path));
}

QString BackupsTexts::backedUp(const QDateTime& takenAt) {
    return QStringLiteral("Sauvegarde du %1 faite et vérifiée.").arg(when(takenAt));
}

QString BackupsTexts::progress(qint64 done, qint64 total) {
    // Integer division truncates, so 999 of 1000 shows 99 %, not 100 %; a total of zero or less
    // shows 0 %.
    const qint64 percent = total > 0 ? done * 100 / total : 0;
    return QStringLiteral("En cours… %1 %").arg(percent);
}

}  // namespace zivora
