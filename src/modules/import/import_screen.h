/*
 * Declares the import screen widget: its states, the accessors that let tests and the screenshot
 * tour reach its controls, and the public step coroutines. The private state it holds (manager
 * right, busy flag, current file, preview and plan) is what every step reads before acting.
 */
#pragma once

#include "modules/import/import_backend.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QBoxLayout;
class QComboBox;
class QGridLayout;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace zivora {

// "Importer des produits" / "Importer des clients": a file chosen, its first rows
// shown under the fields its columns were matched to (each choice can be changed),
// every row checked (refusals with their line and reason, updates with what they
// change), then one write for the whole file, with progress. Managers only.
class ImportScreen : public QWidget {
    Q_OBJECT
public:
    // Normal path: loading, then start or refused; start, reading, preview, checking, report,
    // writing, and back to start.
    enum class State { loading, refused, start, reading, preview, checking, report, writing };

    // pushed is passed on to the screen title; onDone runs after each successful import.
    ImportScreen(std::shared_ptr<ImportBackend> backend, ImportKind kind,
                 std::function<void()> onDone, bool pushed, QWidget* parent = nullptr);
    ~ImportScreen() override;

    static QString title(ImportKind kind);

    // Reached by tests and the screenshot tour.
    State state() const { return m_state; }
    QPushButton* chooseButton() const { return m_choose; }
    QPushButton* templateButton() const { return m_template; }
    QPushButton* checkButton() const { return m_check; }
    QPushButton* importButton() const { return m_import; }
    QComboBox* sheetChoice() const { return m_sheet; }
    QComboBox* columnChoice(int field) const;
    QTableWidget* previewTable() const { return m_table; }
    QLabel* problemText() const { return m_problem; }
    QLabel* summaryText() const { return m_summary; }
    QListWidget* reportList() const { return m_report; }
    QProgressBar* progressBar() const { return m_progress; }
    // Empty until a check succeeds, and reset after each successful import.
    const ImportPlan& plan() const { return m_plan; }

    // Public so they can be driven directly; each returns at once without the manager right or
    // while another step is busy.
    QCoro::Task<void> _chooseFile();
    QCoro::Task<void> _openFile(QString path, QString sheet);
    QCoro::Task<void> _checkFile();
    QCoro::Task<void> _importPlan();
    QCoro::Task<void> _downloadTemplate();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildStart(QWidget* parent);
    void _buildPreview(QWidget* parent);
    void _buildProgress(QWidget* parent);
    void _buildReport(QWidget* parent);
    void _applyLayout();
    void _setState(State state);
    void _fillChoices();
    void _refreshPreview();
    ColumnChoice _columns() const;
    void _showReport();
    void _showProgress(const QString& what, qint64 done, qint64 total);
    QCoro::Task<void> _start();

    std::shared_ptr<ImportBackend> m_backend;
    ImportKind m_kind;
    std::function<void()> m_onDone;
    bool m_pushed;
    bool m_manager = false;
    // True across each backend await of a read, check or write, so that no second step starts
    // during it.
    bool m_busy = false;
    State m_state = State::loading;
    // The file the shown preview came from; a sheet change and the check both read it again.
    QString m_path;
    ImportPreview m_preview;
    ImportPlan m_plan;
    // Fields per row of the last grid placement; -1 until the first one.
    int m_layoutClass = -1;

    QWidget* m_column = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_refusal = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_startCard = nullptr;
    QPushButton* m_choose = nullptr;
    QPushButton* m_template = nullptr;
    QBoxLayout* m_startButtons = nullptr;
    QBoxLayout* m_reportButtons = nullptr;
    QWidget* m_previewCard = nullptr;
    QLabel* m_fileName = nullptr;
    QWidget* m_sheetRow = nullptr;
    QComboBox* m_sheet = nullptr;
    QGridLayout* m_choiceGrid = nullptr;
    std::vector<QWidget*> m_choiceCells;
    std::vector<QComboBox*> m_choices;
    QTableWidget* m_table = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_check = nullptr;
    QWidget* m_progressCard = nullptr;
    QLabel* m_progressText = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_reportCard = nullptr;
    QLabel* m_summary = nullptr;
    QListWidget* m_report = nullptr;
    QLabel* m_refusedNote = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_import = nullptr;
};

}  // namespace zivora
