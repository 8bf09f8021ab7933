#include "app/auth_gate.h"

#include "app/app_services.h"
#include "app/auth_bootstrapping_screen.h"
#include "app/company_blocked_screen.h"
#include "app/home_menu_screen.h"
#include "app/initial_data_sync_screen.h"
#include "app/preparation_estimate.h"
#include "core/errors.h"
#include "core/logging.h"
#include "data/database/app_database.h"
#include "modules/auth/login_screen.h"
#include "services/backup_service.h"
#include "shared_ui/fonts.h"
#include "shared_ui/message_bar.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <mutex>
#include <optional>
#include <utility>

namespace zivora {

namespace {
// After this long, the opening screen says why it takes time.
constexpr int kLongOpeningMs = 1500;
// How often the preparation's bar and time left are brought up to date.
constexpr int kProgressTickMs = 250;

// A plain function: its frame keeps its own copy of the pointer.
QCoro::Task<void> refreshVia(QPointer<AuthGateController> controller) {
    if (controller) co_await controller->_refreshAccessGuardFromServer();
}
}  // namespace

AuthGate::AuthGate(std::shared_ptr<AppBackend> backend, AppServices* services, QWidget* parent)
    : QWidget(parent),
      m_controller(new AuthGateController(std::move(backend), this)),
      m_services(services) {
    setObjectName(QStringLiteral("authGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_current = _createScreen(GateScreen::opening);
    m_current->installEventFilter(this);
    layout->addWidget(m_current);
    connect(m_controller, &AuthGateController::changed, this, &AuthGate::_render);
    // A day's backup that could not be written is said until read.
    if (m_services)
        connect(&m_services->backups(), &BackupService::failed, this, [this](const QString& text) {
            MessageBar::show(this, text, MessageBar::kUntilDismissed);
        });
}

AuthGate::~AuthGate() {
    m_controller->stop();
}

void AuthGate::start() {
    if (m_started) return;
    m_started = true;
    // Every screen after this one may use any face or icon.
    Fonts::ensureLoaded();
    if (m_services && !m_services->database().isOpen() &&
        QFile::exists(m_services->database().getDatabaseFilePath())) {
        (void)_openFile();
        return;
    }
    _startController();
}

void AuthGate::_startController() {
    m_controller->start();
    // The day's backup, once the file is open for the day.
    if (m_services) (void)m_services->backups().backupIfDue();
}

QCoro::Task<void> AuthGate::_openFile() {
    QPointer<AuthGate> self(this);
    BackupService& backups = m_services->backups();
    const QString path = m_services->database().getDatabaseFilePath();
    // The check only lasts after a crash or a change of the file: said when it does.
    auto checking = std::make_shared<bool>(true);
    QTimer::singleShot(kLongOpeningMs, this, [this, checking] {
        if (!*checking) return;
        if (auto* opening = qobject_cast<AuthBootstrappingScreen*>(m_current))
            opening->showLongCheck();
    });
    try {
        const auto inspection = co_await backups.inspectFile();
        *checking = false;
        if (!self) co_return;
        if (inspection.state == BackupService::FileState::damaged) {
            qCWarning(lcApp).noquote() << "the file" << path << "is damaged:" << inspection.problem;
            co_await _offerRestore();
            co_return;
        }
        if (inspection.state == BackupService::FileState::older) {
            // A copy as it was before its schema changes, shown when it lasts.
            const QMetaObject::Connection shown = connect(
                &backups, &BackupService::progress, this, [this](qint64 done, qint64 total) {
                    if (auto* opening = qobject_cast<AuthBootstrappingScreen*>(m_current))
                        opening->showBackupProgress(static_cast<int>(done * 100 / total));
                });
            try {
                co_await backups.backupNow();
            } catch (...) {
                // The preparation is one transaction: it goes on without the copy.
                qCWarning(lcApp).noquote() << "the backup before the preparation failed:"
                                           << errorText(std::current_exception());
            }
            if (!self) co_return;
            disconnect(shown);
        }
    } catch (...) {
        *checking = false;
        qCWarning(lcApp).noquote()
            << "checking the file failed:" << errorText(std::current_exception());
        if (!self) co_return;
    }
    if (!QFile::exists(path)) {
        _startController();
        co_return;
    }
    // A file left by an older build gets its indexes and bookkeeping once, which
    // takes minutes for years of sales: done on a worker while the opening screen
    // keeps turning, before anything here reads the file.
    auto preparing = std::make_shared<bool>(true);
    QTimer::singleShot(kLongOpeningMs, this, [this, preparing] {
        if (!*preparing) return;
        if (auto* opening = qobject_cast<AuthBootstrappingScreen*>(m_current))
            opening->showLongPreparation();
    });
    // The worker leaves its latest step here; the screen reads it on its own turns, so
    // nothing the worker does can outlive the gate or block the window.
    struct Latest {
        std::mutex lock;
        std::optional<Preparation> step;
    };
    auto latest = std::make_shared<Latest>();
    auto estimate = std::make_shared<PreparationEstimate>();
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    auto* ticker = new QTimer(this);
    ticker->setInterval(kProgressTickMs);
    connect(ticker, &QTimer::timeout, this, [this, latest, estimate, since] {
        const double elapsed = static_cast<double>(since->elapsed()) / 1000;
        {
            const std::lock_guard<std::mutex> hold(latest->lock);
            if (latest->step) estimate->stepStarted(*std::exchange(latest->step, {}), elapsed);
        }
        if (!estimate->hasStep()) return;
        if (auto* opening = qobject_cast<AuthBootstrappingScreen*>(m_current))
            opening->showPreparation(
                estimate->fraction(elapsed), estimate->stepText(),
                PreparationEstimate::remainingText(estimate->secondsLeft(elapsed)));
    });
    ticker->start();
    QFuture<void> prepared = QtConcurrent::run([path, latest] {
        // Not lowered (BackgroundWorkScope): the shop waits for it, and lowered it took
        // longer on a busy machine without pausing the window less (bench/README.md).
        prepareFileInSteps(path, [latest](const Preparation& step) {
            const std::lock_guard<std::mutex> hold(latest->lock);
            latest->step = step;
        });
    });
    co_await prepared;
    *preparing = false;
    if (!self) co_return;
    ticker->stop();
    ticker->deleteLater();
    _startController();
}

QCoro::Task<void> AuthGate::_offerRestore() {
    QPointer<AuthGate> self(this);
    std::optional<BackupInfo> offered;
    try {
        offered = co_await m_services->backups().newestSoundBackup();
    } catch (...) {
        qCWarning(lcApp).noquote()
            << "looking for a backup failed:" << errorText(std::current_exception());
    }
    if (!self) co_return;
    auto* opening = qobject_cast<AuthBootstrappingScreen*>(m_current);
    if (!opening) co_return;
    opening->showDamagedFile(offered ? std::optional<QDateTime>(offered->takenAt) : std::nullopt);
    const QString backupPath = offered ? offered->path : QString();
    connect(opening, &AuthBootstrappingScreen::restoreRequested, this,
            [this, backupPath] { (void)_replaceDamaged(backupPath); });
    connect(opening, &AuthBootstrappingScreen::freshStartRequested, this,
            [this] { (void)_replaceDamaged(QString()); });
}

QCoro::Task<void> AuthGate::_replaceDamaged(QString backupPath) {
    QPointer<AuthGate> self(this);
    QPointer<AuthBootstrappingScreen> opening = qobject_cast<AuthBootstrappingScreen*>(m_current);
    if (!opening) co_return;
    opening->showWorking(backupPath.isEmpty() ? QStringLiteral("Mise de côté du fichier endommagé…")
                                              : QStringLiteral("Restauration de la sauvegarde…"));
    try {
        if (backupPath.isEmpty())
            co_await m_services->backups().setDamagedAside();
        else
            co_await m_services->backups().restoreDamaged(backupPath);
    } catch (...) {
        const QString text = errorText(std::current_exception());
        qCWarning(lcApp).noquote() << "replacing the damaged file failed:" << text;
        if (opening) opening->showFailure(text);
        co_return;
    }
    if (!self) co_return;
    if (opening) opening->showWorking(QStringLiteral("Ouverture des données…"));
    co_await _openFile();
}

void AuthGate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Should the opening screen never be painted (a minimised window), the gate
    // starts anyway a moment later.
    if (!m_started) QTimer::singleShot(250, this, &AuthGate::start);
}

bool AuthGate::eventFilter(QObject* watched, QEvent* event) {
    // Its first paint on screen (a grab of a hidden window does not count): start on
    // the next turn, once that frame has gone out.
    if (event->type() == QEvent::Paint && watched == m_current && !m_started && !m_startQueued &&
        isVisible()) {
        m_startQueued = true;
        QTimer::singleShot(0, this, &AuthGate::start);
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* AuthGate::_createScreen(GateScreen screen) {
    const auto& state = m_controller->state();
    QPointer<AuthGateController> controller(m_controller);
    switch (screen) {
        case GateScreen::opening:
            return new AuthBootstrappingScreen;
        case GateScreen::login:
            return new LoginScreen(m_controller->backend(), [controller] {
                if (controller) (void)controller->_onLoggedIn();
            });
        case GateScreen::firstSync:
            return new InitialDataSyncScreen;
        case GateScreen::blocked:
            return new CompanyBlockedScreen(state.blockReason,
                                            [controller] { return refreshVia(controller); });
        case GateScreen::home:
            return new HomeMenuScreen(m_services, m_controller->backend(), [controller] {
                if (controller) controller->_onLoggedOut();
            });
    }
    return new QWidget;
}

void AuthGate::_render() {
    const GateScreen screen = m_controller->screen();
    if (screen == m_shown && m_current) {
        if (auto* blocked = qobject_cast<CompanyBlockedScreen*>(m_current))
            blocked->setReason(m_controller->state().blockReason);
        return;
    }
    m_shown = screen;
    QWidget* next = _createScreen(screen);
    if (QWidget* old = m_current) {
        // Later: the old screen may be the one whose action brought us here.
        old->hide();
        layout()->removeWidget(old);
        old->deleteLater();
    }
    m_current = next;
    layout()->addWidget(next);
    next->show();
}

}  // namespace zivora
