#pragma once

#include "modules/settings/settings_backend.h"
#include "modules/settings/settings_texts.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zivora {

class Card;
class LinearProgress;

// "Paramètres": who is logged in, the announcements, the receipt and printer
// settings, manual synchronisation, the two exports and the logout that keeps
// unsent work.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    // Where the tiles lead; any may be empty.
    struct Links {
        std::function<void()> openCompanyInfo;
        std::function<void()> openPrinter;
        // Managers only: the tile is shown when set.
        std::function<void()> openBackups;
        // Shows the announcements; completes when they are closed.
        std::function<QCoro::Task<void>()> openAnnouncements;
        // "Gérer les sessions de caisse": managers only, the switch is shown when set.
        std::function<bool()> cashSessionsEnabled;
        // Turning them on the first time prepares the file on a worker: the screen shows
        // that it works meanwhile. Throws the refusal to show.
        std::function<QCoro::Task<void>(bool)> setCashSessionsEnabled;
        // "Nom de la caisse": managers only, the field is shown when set; the setter throws
        // the refusal to show.
        std::function<QString()> tillName;
        std::function<void(const QString&)> setTillName;
        // The list of past sessions; the tile is shown when set.
        std::function<void()> openCashSessions;
    };

    // `pushed`: shown as a page with the shell's top bar (the logout button goes
    // there) rather than as an area with its own heading.
    SettingsScreen(std::shared_ptr<SettingsBackend> backend, Links links,
                   std::function<void()> onLoggedOut, bool pushed = false,
                   QWidget* parent = nullptr);
    ~SettingsScreen() override;

    bool isSyncing() const { return m_syncing; }
    bool isExporting(SettingsTexts::Export kind) const;
    QString statusText() const;
    QString badgeText() const;
    int unreadCount() const { return m_unread; }

    // Reached by tests and the screenshot tour.
    QToolButton* logoutButton() const { return m_logout; }
    QPushButton* syncButton() const { return m_syncButton; }
    QPushButton* fullReloadButton() const { return m_fullReloadButton; }
    QPushButton* exportButton(SettingsTexts::Export kind) const;
    QPushButton* openFolderButton() const { return m_openFolder; }
    QAbstractButton* announcementsTile() const { return m_announcementsTile; }
    QAbstractButton* companyInfoTile() const { return m_companyTile; }
    QAbstractButton* printerTile() const { return m_printerTile; }
    QAbstractButton* backupsTile() const { return m_backupsTile; }
    QAbstractButton* cashSessionsSwitch() const { return m_cashSessionsSwitch; }
    QAbstractButton* cashSessionsTile() const { return m_cashSessionsTile; }
    QLineEdit* tillNameField() const { return m_tillNameField; }
    QWidget* cashSessionsProgress() const { return m_cashSessionsProgress; }
    Card* userCard() const { return m_userCard; }
    QLabel* userTitle() const { return m_userTitle; }
    QLabel* userSubtitle() const { return m_userSubtitle; }
    LinearProgress* exportProgress() const { return m_exportProgress; }
    QLabel* exportProgressLabel() const { return m_exportProgressLabel; }

    // The screen's actions; each completes when it is done.
    QCoro::Task<void> _loadUser();
    QCoro::Task<void> _loadUnreadCount();
    QCoro::Task<void> _sync(bool fullReload);
    QCoro::Task<void> _export(SettingsTexts::Export kind);
    QCoro::Task<void> _logout();
    QCoro::Task<void> _switchCashSessions(bool on);
    QCoro::Task<void> _openAnnouncements();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _buildHeader(QLayout* column);
    void _buildUserCard(QLayout* column);
    void _buildTiles(QLayout* column);
    void _buildTillSection(QLayout* column);
    void _buildSyncSection(QLayout* column);
    void _buildExportSection(QLayout* column);
    void _buildFooter(QLayout* column);
    void _setSyncing(bool syncing);
    void _setExporting(SettingsTexts::Export kind, bool running);
    ExportProgress _exportProgressHandler(SettingsTexts::Export kind);
    void _showExportProgress(SettingsTexts::Export kind, qint64 done, qint64 total);
    void _setStatus(const QString& text);
    void _setUnread(int unread);
    QCoro::Task<void> _askAndLogout();
    QCoro::Task<void> _doLogout();
    void _showPersistentFailure(const QString& text);

    std::shared_ptr<SettingsBackend> m_backend;
    Links m_links;
    std::function<void()> m_onLoggedOut;
    bool m_pushed;
    bool m_logoutPlaced = false;

    bool m_syncing = false;
    bool m_exportingSql = false;
    bool m_exportingExcel = false;
    bool m_loggingOut = false;
    int m_unread = 0;
    QString m_lastExportPath;
    // Rows done and in all of each running export; the bar shows their sum.
    qint64 m_sqlDone = 0, m_sqlTotal = 0, m_excelDone = 0, m_excelTotal = 0;

    QToolButton* m_logout = nullptr;
    Card* m_userCard = nullptr;
    QLabel* m_userTitle = nullptr;
    QLabel* m_userSubtitle = nullptr;
    QAbstractButton* m_announcementsTile = nullptr;
    QLabel* m_badge = nullptr;
    QAbstractButton* m_companyTile = nullptr;
    QAbstractButton* m_printerTile = nullptr;
    QAbstractButton* m_backupsTile = nullptr;
    QAbstractButton* m_cashSessionsSwitch = nullptr;
    QAbstractButton* m_cashSessionsTile = nullptr;
    QLineEdit* m_tillNameField = nullptr;
    QWidget* m_cashSessionsProgress = nullptr;
    QPushButton* m_syncButton = nullptr;
    QPushButton* m_fullReloadButton = nullptr;
    QPushButton* m_sqlButton = nullptr;
    QPushButton* m_excelButton = nullptr;
    QLabel* m_status = nullptr;
    LinearProgress* m_exportProgress = nullptr;
    QLabel* m_exportProgressLabel = nullptr;
    QPushButton* m_openFolder = nullptr;
};

}  // namespace zivora
