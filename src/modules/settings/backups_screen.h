#pragma once

#include "modules/settings/backups_backend.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zivora {

class LinearProgress;

// "Sauvegardes" (managers): the local backups with their date, size and sales
// count; "Sauvegarder maintenant"; for each, "Restaurer…" after a confirmation
// that says how many unsent rows the current file holds (it is kept aside), and
// "Copier vers…" a folder (a USB key).
class BackupsScreen : public QWidget {
    Q_OBJECT
public:
    explicit BackupsScreen(std::shared_ptr<BackupsBackend> backend, bool pushed = false,
                           QWidget* parent = nullptr);

    // Reached by tests and the screenshot tour.
    QPushButton* backupButton() const { return m_backupButton; }
    QLabel* statusLabel() const { return m_status; }
    LinearProgress* progressBar() const { return m_progress; }
    // One per backup listed, in the list's order.
    const std::vector<QPushButton*>& restoreButtons() const { return m_restoreButtons; }
    const std::vector<QPushButton*>& copyButtons() const { return m_copyButtons; }
    const std::vector<BackupInfo>& shown() const { return m_backups; }
    bool isBusy() const { return m_busy; }

    // The screen's actions; each completes when it is done.
    QCoro::Task<void> _reload();
    QCoro::Task<void> _backupNow();
    QCoro::Task<void> _restore(BackupInfo backup);
    QCoro::Task<void> _copy(BackupInfo backup);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _fillList();
    void _setBusy(bool busy);
    void _showProgress(qint64 done, qint64 total);
    void _setStatus(const QString& text, bool error = false);

    std::shared_ptr<BackupsBackend> m_backend;
    std::vector<BackupInfo> m_backups;
    quint64 m_generation = 0;
    bool m_busy = false;
    bool m_loadedOnce = false;

    QPushButton* m_backupButton = nullptr;
    LinearProgress* m_progress = nullptr;
    QLabel* m_progressLabel = nullptr;
    QLabel* m_status = nullptr;
    QVBoxLayout* m_list = nullptr;
    std::vector<QPushButton*> m_restoreButtons;
    std::vector<QPushButton*> m_copyButtons;
};

}  // namespace zivora
