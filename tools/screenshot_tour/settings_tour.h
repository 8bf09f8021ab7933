#pragma once

// Demo answers for the settings screens of the tour: no network, fixed values.

#include "core/errors.h"
#include "modules/settings/settings_backend.h"

#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>

namespace zivora::tour {

class TourSettingsBackend : public SettingsBackend, public AnnouncementsBackend {
public:
    // Returned as is by isOnline; set to false before building a screen to show the offline state.
    bool online = true;
    // Reported by countPendingPushRows on every call.
    qint64 pending = 3;
    // When true, syncPendingData throws AppException with a user-facing message instead of
    // returning, so the screen's error path can be shown.
    bool syncFails = false;

    QCoro::Task<ConnectedUser> connectedUser() override {
        co_return ConnectedUser{QStringLiteral("Marie-Ange Pierre"), QStringLiteral("admin"),
                                QStringLiteral("Boutik Bon Prix Jacmel")};
    }
    QCoro::Task<int> unreadAnnouncementCount() override { co_return 3; }
    // The bool argument is ignored and the result is always SyncResult{3, 12}.
    QCoro::Task<SyncResult> syncPendingData(bool) override {
        if (syncFails)
            throw AppException(
                QStringLiteral("Impossible de joindre le serveur. Vérifiez votre "
                               "connexion."));
        co_return SyncResult{3, 12};
    }
    // The ExportProgress argument is never used, and no file is written; only a path string comes
    // back.
    QCoro::Task<QString> exportAsSql(ExportProgress) override {
        co_return QStringLiteral(
            "C:/Users/Marie/Documents/exports/zivora_export_20250307_140509.sql");
    }
    QCoro::Task<QString> exportAsExcel(ExportProgress) override {
        co_return QStringLiteral(
            "C:/Users/Marie/Documents/exports/zivora_export_20250307_140509.xlsx");
    }
    QCoro::Task<qint64> countPendingPushRows() override { co_return qint64(pending); }
    bool isOnline() override { return online; }
    QCoro::Task<void> logout() override { co_return; }

    // Three items with ids 12, 11 and 10; the last has no date (std::nullopt), so the undated case
    // is shown too.
    QCoro::Task<std::vector<AppAnnouncementItem>> fetchAnnouncements() override {
        co_return std::vector<AppAnnouncementItem>{
            {12, QStringLiteral("Export Excel plus rapide"),
             QStringLiteral("L’export des données vers Excel est maintenant jusqu’à trois fois "
                            "plus rapide sur les grandes bases."),
             QDateTime(QDate(2025, 3, 6), QTime(9, 30))},
            {11, QStringLiteral("Impression réseau"),
             QStringLiteral("Vous pouvez tester votre imprimante Wi‑Fi depuis Paramètres › "
                            "Imprimante avant la première vente."),
             QDateTime(QDate(2025, 2, 20), QTime(16, 0))},
            {10, QStringLiteral("Bienvenue sur ZivoraPoS"),
             QStringLiteral("Merci de votre confiance. Contactez le support depuis le site pour "
                            "toute question."),
             std::nullopt}};
    }
    // Does nothing, so unreadAnnouncementCount still answers 3 after the list has been viewed.
    void markAllSeen(const std::vector<AppAnnouncementItem>&) override {}
};

// A small square logo written to `path` (PNG).
inline bool writeDemoLogo(const QString& path) {
    // 240×240 canvas; the circle starts 20 px in with a 200 px diameter, leaving an even 20 px
    // white margin, and the 96 px bold text is centred on the whole image rect.
    QImage image(240, 240, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1F6FEB));
    p.setPen(Qt::NoPen);
    p.drawEllipse(20, 20, 200, 200);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(96);
    f.setBold(true);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("BP"));
    // The painter is ended before saving so it no longer draws on the image; the return value is
    // whether QImage::save succeeded.
    p.end();
    return image.save(path);
}

}  // namespace zivora::tour
