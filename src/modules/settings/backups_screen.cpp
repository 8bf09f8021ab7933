/*
 * Builds the backups screen: an explanation, a "Sauvegarder maintenant" button, a progress bar
 * with its label, a status line and a list with one card per backup, each card holding a restore
 * and a copy button. Each action is a coroutine that sets the busy flag (disabling every button
 * and turning away a second start), awaits the backend, shows the outcome or the error in the
 * status line, then clears busy; backup and restore also reload the list. The backend's progress
 * signal drives the bar, and its change signal reloads the list when the screen is visible and
 * idle. After each await a QPointer check stops the coroutine if the screen was destroyed
 * meanwhile.
 */
#include "modules/settings/backups_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "modules/settings/backups_texts.h"
#include "modules/settings/folder_picker.h"
#include "shared_ui/card.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/fonts.h"
#include "shared_ui/page_states.h"
#include "shared_ui/progress_indicators.h"
#include "shared_ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace zivora {

namespace {
// Widest the centred column grows, in pixels.
constexpr int kMaxColumnWidth = 760;

// Reads the exception in flight, so it only works when called inside a catch block; the result is
// the prefix followed by the error's text.
QString failureText(const char* prefix) {
    return QString::fromUtf8(prefix) + errorText(std::current_exception());
}
}  // namespace

BackupsScreen::BackupsScreen(std::shared_ptr<BackupsBackend> backend, bool pushed, QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)) {
    setObjectName(QStringLiteral("backupsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const ScrolledColumn page = makeScrolledColumn(this, kMaxColumnWidth, 12);
    outer->addWidget(page.scroll);
    QVBoxLayout* column = page.layout;
    column->addWidget(makeScreenTitle(QStringLiteral("Sauvegardes"), pushed, page.column));
    // The folder is asked for once, here, and not refreshed afterwards.
    auto* explanation = new QLabel(BackupsTexts::explanation(m_backend->folder()), page.column);
    explanation->setObjectName(QStringLiteral("backupsExplanation"));
    explanation->setWordWrap(true);
    explanation->setProperty("tone", QStringLiteral("muted"));
    column->addWidget(explanation);

    m_backupButton = new QPushButton(QStringLiteral("Sauvegarder maintenant"), page.column);
    m_backupButton->setObjectName(QStringLiteral("backupNowButton"));
    m_backupButton->setFont(Fonts::text(15, 600));
    m_backupButton->setCursor(Qt::PointingHandCursor);
    // The returned task is dropped; the action reports its own outcome through the status line.
    connect(m_backupButton, &QPushButton::clicked, this, [this] { (void)_backupNow(); });
    column->addWidget(m_backupButton);

    // Stays hidden until the backend reports progress, and is hidden again when busy ends.
    m_progress = new LinearProgress(6, theme::rgb(theme::kPrimary), QColor(0xE2E8F0), page.column);
    m_progress->setObjectName(QStringLiteral("backupProgress"));
    m_progress->hide();
    column->addWidget(m_progress);
    m_progressLabel = new QLabel(page.column);
    m_progressLabel->setProperty("tone", QStringLiteral("muted"));
    m_progressLabel->hide();
    column->addWidget(m_progressLabel);
    m_status = new QLabel(page.column);
    m_status->setObjectName(QStringLiteral("backupsStatus"));
    m_status->setWordWrap(true);
    // Selectable so an error or a path shown here can be copied.
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->hide();
    column->addWidget(m_status);

    m_list = new QVBoxLayout;
    m_list->setSpacing(10);
    column->addLayout(m_list);
    column->addStretch(1);

    // The service reports only what lasts more than a second.
    connect(m_backend.get(), &BackupsBackend::progress, this, &BackupsScreen::_showProgress);
    // A busy action is not interrupted by a reload; backup and restore reload on their own when
    // they finish.
    connect(m_backend.get(), &BackupsBackend::backupsChanged, this, [this] {
        if (isVisible() && !m_busy) (void)_reload();
    });
}

// Only the first show loads the list; later changes arrive through backupsChanged.
void BackupsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The flag is set before the reload starts, so a second show that comes before the load
    // completes does not start another one.
    if (!m_loadedOnce) {
        m_loadedOnce = true;
        (void)_reload();
    }
}

// Loads the list and redraws it. Each call takes a new generation number; if another reload
// started while this one was waiting, its result is dropped so an older list cannot replace a
// newer one.
QCoro::Task<void> BackupsScreen::_reload() {
    QPointer<BackupsScreen> self(this);
    const quint64 generation = ++m_generation;
    try {
        auto backups = co_await m_backend->listBackups();
        // Stop if the screen is gone or a later reload has started.
        if (!self || generation != m_generation) co_return;
        m_backups = std::move(backups);
        _fillList();
    } catch (...) {
        const QString text = failureText("Erreur : ");
        qCWarning(lcUi).noquote() << "listing the backups failed:" << text;
        // The error is logged even if the screen is gone, but shown only if it still exists.
        if (self) _setStatus(text, true);
    }
}

// Rebuilds the list from m_backups: one card per backup in m_backups' order, or a single
// empty-state text when there are none.
void BackupsScreen::_fillList() {
    while (QLayoutItem* item = m_list->takeAt(0)) {
        // deleteLater rather than delete, since a clicked button may still be running its signal
        // handler.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // The vectors hold only the buttons of the current cards, so _setBusy never touches the old
    // ones.
    m_restoreButtons.clear();
    m_copyButtons.clear();
    if (m_backups.empty()) {
        m_list->addWidget(makeEmptyText(QStringLiteral("Aucune sauvegarde pour l’instant."), this));
        return;
    }
    for (const BackupInfo& backup : m_backups) {
        auto* card = new Card(this);
        card->setObjectName(QStringLiteral("backupRow"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 12, 12);
        row->addLayout(
            makeTitleBlock(BackupsTexts::when(backup.takenAt),
                           BackupsTexts::rowDetail(backup.sizeBytes, backup.salesCount), card),
            1);
        auto* restore = new QPushButton(QStringLiteral("Restaurer…"), card);
        restore->setObjectName(QStringLiteral("restoreButton"));
        restore->setProperty("variant", QStringLiteral("outline"));
        // Cards built during an action start disabled, like the buttons already shown.
        restore->setEnabled(!m_busy);
        // The backup is captured by value, so the click acts on this row even after m_backups is
        // replaced.
        connect(restore, &QPushButton::clicked, this, [this, backup] { (void)_restore(backup); });
        auto* copy = new QPushButton(QStringLiteral("Copier vers…"), card);
        copy->setObjectName(QStringLiteral("copyButton"));
        copy->setProperty("variant", QStringLiteral("text"));
        copy->setEnabled(!m_busy);
        connect(copy, &QPushButton::clicked, this, [this, backup] { (void)_copy(backup); });
        row->addWidget(restore, 0, Qt::AlignVCenter);
        row->addWidget(copy, 0, Qt::AlignVCenter);
        m_restoreButtons.push_back(restore);
        m_copyButtons.push_back(copy);
        m_list->addWidget(card);
    }
}

// Enables or disables every action button at once; the progress widgets are hidden only when
// leaving busy, since _showProgress is what shows them.
void BackupsScreen::_setBusy(bool busy) {
    m_busy = busy;
    m_backupButton->setEnabled(!busy);
    for (QPushButton* b : m_restoreButtons) b->setEnabled(!busy);
    for (QPushButton* b : m_copyButtons) b->setEnabled(!busy);
    if (!busy) {
        m_progress->hide();
        m_progressLabel->hide();
    }
}

void BackupsScreen::_showProgress(qint64 done, qint64 total) {
    // A total of zero or less is ignored, which also avoids dividing by zero. With 250 of 1000
    // pages the bar is at 0.25 and the label reads "En cours… 25 %".
    if (total <= 0) return;
    m_progress->setFraction(static_cast<double>(done) / static_cast<double>(total));
    m_progress->show();
    m_progressLabel->setText(BackupsTexts::progress(done, total));
    m_progressLabel->show();
}

void BackupsScreen::_setStatus(const QString& text, bool error) {
    m_status->setText(text);
    m_status->setProperty("tone", error ? QStringLiteral("error") : QStringLiteral("body"));
    // Unpolish then polish makes the style re-read the changed "tone" property; without it the
    // colour would stay as it was.
    m_status->style()->unpolish(m_status);
    m_status->style()->polish(m_status);
    m_status->show();
}

QCoro::Task<void> BackupsScreen::_backupNow() {
    // Turns away a second start while any action is running.
    if (m_busy) co_return;
    QPointer<BackupsScreen> self(this);
    _setBusy(true);
    // The previous outcome is hidden so it is not mistaken for this one's.
    m_status->hide();
    try {
        const BackupInfo taken = co_await m_backend->backupNow();
        if (!self) co_return;
        _setStatus(BackupsTexts::backedUp(taken.takenAt));
    } catch (...) {
        const QString text = failureText("Erreur : ");
        qCWarning(lcUi).noquote() << "backup failed:" << text;
        if (self) _setStatus(text, true);
    }
    // Busy is cleared on success and on failure alike, but only if the screen still exists.
    if (!self) co_return;
    _setBusy(false);
    co_await _reload();
}

QCoro::Task<void> BackupsScreen::_restore(BackupInfo backup) {
    if (m_busy) co_return;
    QPointer<BackupsScreen> self(this);
    _setBusy(true);
    m_status->hide();
    try {
        // Counted before the dialog, while the buttons are already disabled, so the question can
        // state the number.
        const qint64 unsent = co_await m_backend->countUnsentRows();
        if (!self) co_return;
        DialogSpec spec;
        spec.title = BackupsTexts::restoreTitle(backup.takenAt);
        spec.text = BackupsTexts::restoreQuestion(backup.takenAt, unsent);
        spec.buttons = {{QStringLiteral("Annuler"), DialogButton::Kind::text},
                        {QStringLiteral("Restaurer"), DialogButton::Kind::destructive}};
        spec.objectName = QStringLiteral("restoreBackupDialog");
        const int answer = co_await Dialogs::message(this, spec);
        if (!self) co_return;
        // Index 1 is the second button, "Restaurer"; cancelling or closing the dialog restores
        // nothing and leaves the status hidden.
        if (answer == 1) {
            const QString keptAt = co_await m_backend->restore(backup.path);
            if (!self) co_return;
            // keptAt is where the replaced file was set aside; BackupsTexts::restored leaves out
            // that sentence when it is empty.
            _setStatus(BackupsTexts::restored(backup.takenAt, keptAt));
        }
    } catch (...) {
        const QString text = failureText("Erreur : ");
        qCWarning(lcUi).noquote() << "restore failed:" << text;
        if (self) _setStatus(text, true);
    }
    if (!self) co_return;
    _setBusy(false);
    co_await _reload();
}

// Copies a backup to a folder the user picks; no reload follows, since the list of backups is
// unchanged by a copy.
QCoro::Task<void> BackupsScreen::_copy(BackupInfo backup) {
    if (m_busy) co_return;
    QPointer<BackupsScreen> self(this);
    _setBusy(true);
    m_status->hide();
    try {
        const auto folder =
            co_await FolderPicker::pickFolder(this, QStringLiteral("Copier la sauvegarde vers…"));
        if (!self) co_return;
        // No folder means the picker was cancelled: nothing is copied and no status is shown.
        if (folder) {
            const QString copied = co_await m_backend->copyTo(backup.path, *folder);
            if (!self) co_return;
            _setStatus(BackupsTexts::copied(copied));
        }
    } catch (...) {
        const QString text = failureText("Erreur : ");
        qCWarning(lcUi).noquote() << "copy failed:" << text;
        if (self) _setStatus(text, true);
    }
    if (!self) co_return;
    _setBusy(false);
}

}  // namespace zivora
