#pragma once

#include <QDateTime>
#include <QLabel>
#include <QWidget>

#include <optional>

class QPushButton;

namespace zivora {

class LinearProgress;

// Shown while the gate reads the local state: a spinner and one line. When the
// file fails its check, it says so and offers the newest sound backup.
class AuthBootstrappingScreen : public QWidget {
    Q_OBJECT
public:
    explicit AuthBootstrappingScreen(QWidget* parent = nullptr);

    // Says that the data are being prepared once, which may take minutes.
    void showLongPreparation();
    // Says that the file is being checked (after a crash, or a file changed since
    // the program last closed it), which takes a while on a long history.
    void showLongCheck();
    // The copy made before that preparation, in percent.
    void showBackupProgress(int percent);
    // Where the preparation stands: the bar filled to `fraction` (0 to 1), the step
    // under way and the time left.
    void showPreparation(double fraction, const QString& step, const QString& remaining);

    // The file is damaged and will not be opened: what can be done, with the time of
    // the newest sound backup when there is one.
    void showDamagedFile(const std::optional<QDateTime>& backupTakenAt);
    // A choice is being carried out / could not be.
    void showWorking(const QString& text);
    void showFailure(const QString& text);

    static QString restoreLabel(const QDateTime& takenAt);

    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    QLabel* stepLabel() const { return m_step; }
    LinearProgress* progressBar() const { return m_bar; }
    QPushButton* restoreButton() const { return m_restore; }
    QPushButton* freshStartButton() const { return m_freshStart; }

Q_SIGNALS:
    void restoreRequested();
    void freshStartRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_spinner;
    LinearProgress* m_bar;
    QLabel* m_title;
    QLabel* m_step;
    QLabel* m_detail;
    QLabel* m_error;
    QPushButton* m_restore;
    QPushButton* m_freshStart;
};

}  // namespace zivora
