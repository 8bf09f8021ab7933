/*
 * Builds the settings screen: a scrolled, width-capped column holding the user card, navigation
 * tiles, till options, sync and export buttons, a status box and a footer. It then starts loading
 * the user and the unread count. Buttons start coroutines that each hold a QPointer to the screen
 * and a copy of the backend pointer. These coroutines can finish after the screen is gone and
 * touch widgets only if it still exists. Shared flags (m_syncing, m_loggingOut and the two export
 * flags) allow one run of each action at a time and keep logout disabled during a sync.
 */
#include "modules/settings/settings_screen.h"

#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "shared_ui/async_action.h"
#include "shared_ui/card.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/legal_links_bar.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/navigation_stack.h"
#include "shared_ui/page_frame.h"
#include "shared_ui/page_states.h"
#include "shared_ui/progress_indicators.h"
#include "shared_ui/theme.h"
#include "shared_ui/toggle_switch.h"
#include "shared_ui/url_opener.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace zivora {

namespace {

constexpr int kMaxColumnWidth = 760;

// A tappable row: icon, title over subtitle, then whatever trails (badge, chevron).
class SettingsTile : public QPushButton {
public:
    // Lays out the icon, then the title block taking the spare width (stretch 1), then a trailing
    // row that starts with a chevron.
    SettingsTile(const QString& icon, const QString& title, const QString& subtitle,
                 QWidget* parent)
        : QPushButton(parent) {
        setProperty("variant", QStringLiteral("tile"));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 12, 12);
        row->setSpacing(14);
        row->addWidget(Icons::label(icon, 24, theme::rgb(theme::kPrimary), this), 0,
                       Qt::AlignVCenter);
        auto* texts = makeTitleBlock(title, subtitle, this);
        row->addLayout(texts, 1);
        m_trailing = new QHBoxLayout;
        m_trailing->setSpacing(6);
        row->addLayout(m_trailing);
        m_trailing->addWidget(
            Icons::label(QStringLiteral("chevron_right"), 22, theme::rgb(theme::kTextMuted), this),
            0, Qt::AlignVCenter);
        // The labels must not swallow the clicks meant for the tile.
        for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Inserts at index 0, so each added widget sits left of the chevron with the newest first; it
    // also lets clicks pass through to the tile.
    void addTrailing(QWidget* w) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_trailing->insertWidget(0, w, 0, Qt::AlignVCenter);
    }
    // Size hints and height-for-width come from the row layout, so a tile in a narrow column gets
    // the extra height its wrapped texts need instead of a button's default height.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }

private:
    QHBoxLayout* m_trailing;
};

// Bold, caption-toned label above each group; its top margin of 14 separates one group from the
// next.
QLabel* sectionHeading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("settingsSectionHeading"));
    l->setFont(Fonts::text(14, 700));
    l->setProperty("tone", QStringLiteral("caption"));
    l->setContentsMargins(4, 14, 0, 2);
    return l;
}

// Filled buttons get a white icon. Outlined ones get a primary-coloured icon and the "outline"
// variant. Either way the button stretches across its row at a fixed height.
QPushButton* fullWidthButton(const QString& text, const QString& icon, const QString& name,
                             QWidget* parent, bool outlined = false) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFont(Fonts::text(15, 600));
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(Icons::icon(icon, outlined ? theme::rgb(theme::kPrimary) : QColor(Qt::white), 20));
    b->setIconSize(QSize(20, 20));
    if (outlined) b->setProperty("variant", QStringLiteral("outline"));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

}  // namespace

// pushed means the screen sits in a page frame whose top bar will hold the logout button instead
// of an in-page header.
SettingsScreen::SettingsScreen(std::shared_ptr<SettingsBackend> backend, Links links,
                               std::function<void()> onLoggedOut, bool pushed, QWidget* parent)
    : QWidget(parent),
      m_backend(std::move(backend)),
      m_links(std::move(links)),
      m_onLoggedOut(std::move(onLoggedOut)),
      m_pushed(pushed) {
    setObjectName(QStringLiteral("settingsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const ScrolledColumn scrolled = makeScrolledColumn(this, kMaxColumnWidth, 8);
    auto* scroll = scrolled.scroll;
    outer->addWidget(scroll);
    auto* column = scrolled.layout;

    _buildHeader(column);
    _buildUserCard(column);
    _buildTiles(column);
    _buildTillSection(column);
    _buildSyncSection(column);
    _buildExportSection(column);
    _buildFooter(column);
    // The stretch keeps the sections packed at the top when the page is taller than its content.
    // The two loads started after it are not awaited and fill their parts when the backend
    // answers.
    column->addStretch(1);

    (void)_loadUser();
    (void)_loadUnreadCount();
}

SettingsScreen::~SettingsScreen() = default;

// The logout button is always built and wired but is only placed in the in-page header when not
// pushed. When pushed, showEvent hands it to the enclosing PageFrame.
void SettingsScreen::_buildHeader(QLayout* column) {
    m_logout = new QToolButton(this);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_logout->setIcon(Icons::icon(QStringLiteral("logout"), theme::rgb(theme::kText), 24));
    m_logout->setIconSize(QSize(24, 24));
    m_logout->setMinimumSize(40, 40);
    m_logout->setToolTip(QStringLiteral("Se deconnecter"));
    m_logout->setAccessibleName(QStringLiteral("Se deconnecter"));
    m_logout->setCursor(Qt::PointingHandCursor);
    connect(m_logout, &QToolButton::clicked, this, [this] { (void)_logout(); });
    if (m_pushed) return;  // the page's top bar takes the button once shown
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 0, 4);
    auto* title = new QLabel(QStringLiteral("Paramètres"), header);
    title->setObjectName(QStringLiteral("settingsTitle"));
    title->setFont(Fonts::text(22, 700));
    title->setProperty("tone", QStringLiteral("title"));
    row->addWidget(title, 1);
    row->addWidget(m_logout);
    column->addWidget(header);
}

// The card starts hidden; _loadUser shows it only when SettingsTexts says the user's values call
// for it.
void SettingsScreen::_buildUserCard(QLayout* column) {
    m_userCard = new Card(this);
    m_userCard->setObjectName(QStringLiteral("connectedUserCard"));
    auto* row = new QHBoxLayout(m_userCard);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    row->addWidget(
        Icons::label(QStringLiteral("account_circle"), 40, theme::rgb(theme::kPrimary), m_userCard),
        0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_userTitle = new QLabel(m_userCard);
    m_userTitle->setObjectName(QStringLiteral("connectedUserName"));
    m_userTitle->setFont(Fonts::text(16, 700));
    m_userTitle->setProperty("tone", QStringLiteral("title"));
    m_userTitle->setWordWrap(true);
    texts->addWidget(m_userTitle);
    m_userSubtitle = new QLabel(m_userCard);
    m_userSubtitle->setObjectName(QStringLiteral("connectedUserDetails"));
    m_userSubtitle->setFont(Fonts::text(13));
    m_userSubtitle->setProperty("tone", QStringLiteral("muted"));
    m_userSubtitle->setWordWrap(true);
    texts->addWidget(m_userSubtitle);
    row->addLayout(texts, 1);
    m_userCard->hide();
    column->addWidget(m_userCard);
}

// Builds the announcements, company-info and printer tiles, plus the backups group only when an
// openBackups link exists. Each tile calls its link only if that link is set at click time.
void SettingsScreen::_buildTiles(QLayout* column) {
    column->addWidget(sectionHeading(QStringLiteral("Informations"), this));
    auto* news = new SettingsTile(QStringLiteral("campaign"), QStringLiteral("Nouveautés"),
                                  QStringLiteral("Mises à jour et annonces ZivoraPoS"), this);
    news->setObjectName(QStringLiteral("announcementsTile"));
    // Parented to the tile and hidden until _setUnread gives it non-empty text.
    m_badge = new QLabel(news);
    m_badge->setObjectName(QStringLiteral("settingsBadge"));
    m_badge->setFont(Fonts::text(12, 700));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setMinimumWidth(22);
    m_badge->setFixedHeight(20);
    m_badge->hide();
    news->addTrailing(m_badge);
    connect(news, &QPushButton::clicked, this, [this] { (void)_openAnnouncements(); });
    m_announcementsTile = news;
    column->addWidget(news);

    column->addWidget(sectionHeading(QStringLiteral("Ticket et impression"), this));
    auto* company =
        new SettingsTile(QStringLiteral("storefront"), QStringLiteral("Infos entreprise"),
                         QStringLiteral("Nom, téléphone, adresse, logo sur le ticket"), this);
    company->setObjectName(QStringLiteral("companyInfoTile"));
    connect(company, &QPushButton::clicked, this, [this] {
        if (m_links.openCompanyInfo) m_links.openCompanyInfo();
    });
    m_companyTile = company;
    column->addWidget(company);
    auto* printer = new SettingsTile(QStringLiteral("print"), QStringLiteral("Imprimante"),
                                     QStringLiteral("Bluetooth, réseau Wi‑Fi ESC/POS"), this);
    printer->setObjectName(QStringLiteral("printerTile"));
    connect(printer, &QPushButton::clicked, this, [this] {
        if (m_links.openPrinter) m_links.openPrinter();
    });
    m_printerTile = printer;
    column->addWidget(printer);

    // Without a backups link the whole "Données" heading is left out, not just the tile.
    if (!m_links.openBackups) return;
    column->addWidget(sectionHeading(QStringLiteral("Données"), this));
    auto* backups = new SettingsTile(
        QStringLiteral("backup"), QStringLiteral("Sauvegardes"),
        QStringLiteral("Copies des données, restauration, copie sur clé USB"), this);
    backups->setObjectName(QStringLiteral("backupsTile"));
    connect(backups, &QPushButton::clicked, this, [this] {
        if (m_links.openBackups) m_links.openBackups();
    });
    m_backupsTile = backups;
    column->addWidget(backups);
}

// The "Caisse" section appears only when it has something to show. The switch needs both its
// getter and setter, and the name field needs both of its own. Failing both, the sessions list
// needs its opener.
void SettingsScreen::_buildTillSection(QLayout* column) {
    const bool canSwitch = m_links.cashSessionsEnabled && m_links.setCashSessionsEnabled;
    const bool canName = m_links.tillName && m_links.setTillName;
    if (!canSwitch && !canName && !m_links.openCashSessions) return;
    column->addWidget(sectionHeading(QStringLiteral("Caisse"), this));
    if (canSwitch) {
        auto* card = new Card(this);
        card->setObjectName(QStringLiteral("cashSessionsCard"));
        auto* cardBox = new QVBoxLayout(card);
        cardBox->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout;
        cardBox->addLayout(row);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(14);
        row->addWidget(
            Icons::label(QStringLiteral("point_of_sale"), 24, theme::rgb(theme::kPrimary), card), 0,
            Qt::AlignVCenter);
        row->addLayout(
            makeTitleBlock(QStringLiteral("Gérer les sessions de caisse"),
                           QStringLiteral("Ouverture avec fond de caisse, entrées et sorties, "
                                          "clôture avec écart et rapport"),
                           card),
            1);
        auto* toggle = new ToggleSwitch(card);
        toggle->setObjectName(QStringLiteral("cashSessionsSwitch"));
        toggle->setAccessibleName(QStringLiteral("Gérer les sessions de caisse"));
        // The initial state is set before toggled is connected, so filling it in never starts a
        // switch.
        toggle->setChecked(m_links.cashSessionsEnabled());
        connect(toggle, &QAbstractButton::toggled, this,
                [this](bool on) { (void)_switchCashSessions(on); });
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        m_cashSessionsSwitch = toggle;
        // Shown while the file is prepared over a long history.
        auto* progress = new QWidget(card);
        progress->setObjectName(QStringLiteral("cashSessionsProgress"));
        auto* progressBox = new QVBoxLayout(progress);
        progressBox->setContentsMargins(16, 0, 16, 12);
        progressBox->setSpacing(6);
        auto* progressText = new QLabel(
            QStringLiteral("Préparation des sessions de caisse sur l’historique des ventes…"),
            progress);
        progressText->setWordWrap(true);
        progressBox->addWidget(progressText);
        progressBox->addWidget(new LinearProgress(6, QColor(0x063970), QColor(0xE2E8F0), progress));
        progress->hide();
        cardBox->addWidget(progress);
        m_cashSessionsProgress = progress;
        column->addWidget(card);
    }
    if (canName) {
        auto* card = new Card(this);
        card->setObjectName(QStringLiteral("tillNameCard"));
        auto* box = new QVBoxLayout(card);
        box->setContentsMargins(16, 12, 16, 12);
        box->setSpacing(8);
        box->addLayout(makeTitleBlock(QStringLiteral("Nom de la caisse"),
                                      QStringLiteral("Sur les sessions et le rapport de clôture"),
                                      card));
        auto* field = new QLineEdit(card);
        field->setObjectName(QStringLiteral("tillNameField"));
        field->setAccessibleName(QStringLiteral("Nom de la caisse"));
        field->setText(m_links.tillName());
        // Saved when the manager leaves the field or presses Entrée; the stored name
        // comes back when it is refused.
        connect(field, &QLineEdit::editingFinished, this, [this, field] {
            const QString wanted = field->text();
            // Compared after simplified(): a typed "  Caisse  1 " matches a stored "Caisse 1", and
            // nothing is saved.
            if (wanted.simplified() == m_links.tillName()) return;
            try {
                m_links.setTillName(wanted);
                // Shows the name as stored, which may differ from what was typed.
                field->setText(m_links.tillName());
                MessageBar::show(this, QStringLiteral("Nom de la caisse enregistré."));
            } catch (const std::exception& e) {
                field->setText(m_links.tillName());
                MessageBar::show(this, QStringLiteral("Erreur: ") + errorText(e));
            }
        });
        box->addWidget(field);
        m_tillNameField = field;
        column->addWidget(card);
    }
    if (m_links.openCashSessions) {
        auto* list =
            new SettingsTile(QStringLiteral("receipt_long"), QStringLiteral("Sessions de caisse"),
                             QStringLiteral("Rapports de clôture, réimpression"), this);
        list->setObjectName(QStringLiteral("cashSessionsTile"));
        connect(list, &QPushButton::clicked, this, [this] {
            if (m_links.openCashSessions) m_links.openCashSessions();
        });
        m_cashSessionsTile = list;
        column->addWidget(list);
    }
}

// Disables the switch and shows the progress strip while the link's setter runs. On failure the
// switch goes back to its previous position.
QCoro::Task<void> SettingsScreen::_switchCashSessions(bool on) {
    QPointer<SettingsScreen> self(this);
    QAbstractButton* toggle = m_cashSessionsSwitch;
    toggle->setEnabled(false);
    m_cashSessionsProgress->show();
    std::exception_ptr failure;
    try {
        co_await m_links.setCashSessionsEnabled(on);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the screen went away during the await, its widgets are gone too, so nothing is restored.
    if (!self) co_return;
    m_cashSessionsProgress->hide();
    toggle->setEnabled(true);
    if (failure) {
        // The blocker stops setChecked from emitting toggled, which would otherwise start the
        // opposite switch.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(!on);
        MessageBar::show(this, QStringLiteral("Erreur: ") + errorText(failure));
    }
}

// Both buttons share _sync; the second passes true so the backend does a full pull.
void SettingsScreen::_buildSyncSection(QLayout* column) {
    column->addWidget(sectionHeading(QStringLiteral("Synchronisation"), this));
    m_syncButton = fullWidthButton(QStringLiteral("Lancer synchronisation"), QStringLiteral("sync"),
                                   QStringLiteral("syncButton"), this);
    connect(m_syncButton, &QPushButton::clicked, this, [this] { (void)_sync(false); });
    column->addWidget(m_syncButton);
    m_fullReloadButton = fullWidthButton(QStringLiteral("Recharger toutes les donnees serveur"),
                                         QStringLiteral("cloud_download"),
                                         QStringLiteral("fullReloadButton"), this, true);
    connect(m_fullReloadButton, &QPushButton::clicked, this, [this] { (void)_sync(true); });
    column->addWidget(m_fullReloadButton);
}

// SQL and Excel sit side by side with equal stretch. Below them a status box holds the last
// message, a progress bar and its text shown only during exports, and a link to the folder of the
// last export.
void SettingsScreen::_buildExportSection(QLayout* column) {
    column->addWidget(sectionHeading(QStringLiteral("Export des donnees"), this));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_sqlButton = fullWidthButton(QStringLiteral("Export SQL"), QStringLiteral("storage"),
                                  QStringLiteral("exportSqlButton"), this, true);
    connect(m_sqlButton, &QPushButton::clicked, this,
            [this] { (void)_export(SettingsTexts::Export::sql); });
    m_excelButton = fullWidthButton(QStringLiteral("Export Excel"), QStringLiteral("table_chart"),
                                    QStringLiteral("exportExcelButton"), this, true);
    connect(m_excelButton, &QPushButton::clicked, this,
            [this] { (void)_export(SettingsTexts::Export::excel); });
    row->addWidget(m_sqlButton, 1);
    row->addWidget(m_excelButton, 1);
    // addLayout lives on QVBoxLayout, not QLayout; the column passed in must be a QVBoxLayout for
    // this cast to hold.
    static_cast<QVBoxLayout*>(column)->addLayout(row);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("settingsStatusBox"));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(14, 12, 14, 12);
    boxColumn->setSpacing(8);
    m_status = new QLabel(SettingsTexts::initialStatus(), box);
    m_status->setObjectName(QStringLiteral("settingsStatus"));
    m_status->setFont(Fonts::text(14));
    m_status->setProperty("tone", QStringLiteral("body"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boxColumn->addWidget(m_status);
    // Exports of a large database take a while: show that something happens.
    m_exportProgress =
        new LinearProgress(4, theme::rgb(theme::kPrimary), theme::rgb(theme::kTrack), box);
    m_exportProgress->setObjectName(QStringLiteral("exportProgress"));
    m_exportProgress->hide();
    boxColumn->addWidget(m_exportProgress);
    m_exportProgressLabel = new QLabel(box);
    m_exportProgressLabel->setObjectName(QStringLiteral("exportProgressLabel"));
    m_exportProgressLabel->setFont(Fonts::text(13));
    m_exportProgressLabel->setProperty("tone", QStringLiteral("muted"));
    m_exportProgressLabel->hide();
    boxColumn->addWidget(m_exportProgressLabel);
    m_openFolder = new QPushButton(QStringLiteral("Ouvrir le dossier"), box);
    m_openFolder->setObjectName(QStringLiteral("openExportFolderButton"));
    m_openFolder->setProperty("variant", QStringLiteral("link"));
    m_openFolder->setFont(Fonts::text(14, 600));
    m_openFolder->setIcon(
        Icons::icon(QStringLiteral("folder_open"), theme::rgb(theme::kPrimary), 18));
    m_openFolder->setCursor(Qt::PointingHandCursor);
    m_openFolder->hide();
    // Opens the folder containing the last export, not the file itself. Nothing happens before an
    // export has returned a path.
    connect(m_openFolder, &QPushButton::clicked, this, [this] {
        if (!m_lastExportPath.isEmpty())
            UrlOpener::open(QUrl::fromLocalFile(QFileInfo(m_lastExportPath).absolutePath()));
    });
    boxColumn->addWidget(m_openFolder, 0, Qt::AlignLeft);
    column->addWidget(box);
}

// The footer closes the column: an 8-pixel gap, the site line built from websiteUrl(), then the
// legal links bar.
void SettingsScreen::_buildFooter(QLayout* column) {
    auto* site = new QLabel(SettingsTexts::siteLine(websiteUrl()), this);
    site->setObjectName(QStringLiteral("settingsSiteLine"));
    site->setFont(Fonts::text(13));
    site->setProperty("tone", QStringLiteral("muted"));
    site->setAlignment(Qt::AlignCenter);
    column->addItem(new QSpacerItem(0, 8));
    column->addWidget(site);
    column->addWidget(new LegalLinksBar(true, this));
}

// On a pushed screen's show, walks up the parents to the nearest PageFrame and gives it the logout
// button as an action. m_logoutPlaced stops later shows from adding it again. If no frame is
// found, it tries again on the next show.
void SettingsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_pushed || m_logoutPlaced) return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<PageFrame*>(w)) {
            frame->addAction(m_logout);
            m_logoutPlaced = true;
            return;
        }
    }
}

// Fills the whole rect with the theme background, since a plain QWidget does not paint its own.
void SettingsScreen::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), theme::rgb(theme::kBackground));
}

// Each kind has its own flag, so SQL and Excel exports can run at the same time.
bool SettingsScreen::isExporting(SettingsTexts::Export kind) const {
    return kind == SettingsTexts::Export::sql ? m_exportingSql : m_exportingExcel;
}

QString SettingsScreen::statusText() const {
    return m_status->text();
}

// Empty while the badge is hidden, whatever text it last held.
QString SettingsScreen::badgeText() const {
    return m_badge->isHidden() ? QString() : m_badge->text();
}

QPushButton* SettingsScreen::exportButton(SettingsTexts::Export kind) const {
    return kind == SettingsTexts::Export::sql ? m_sqlButton : m_excelButton;
}

// Locks both sync buttons and logout during a sync. Logout also stays off afterwards while a
// logout is in progress.
void SettingsScreen::_setSyncing(bool syncing) {
    m_syncing = syncing;
    m_syncButton->setText(syncing ? QStringLiteral("Synchronisation...")
                                  : QStringLiteral("Lancer synchronisation"));
    m_syncButton->setEnabled(!syncing);
    m_fullReloadButton->setEnabled(!syncing);
    m_logout->setEnabled(!syncing && !m_loggingOut);
}

// Flips one kind's flag and button. It resets that kind's done and total to 0 on both start and
// end, so stale counts never add into the shared bar. The bar stays visible while either export
// runs. Once both have stopped, it returns to indeterminate (-1) and the label hides.
void SettingsScreen::_setExporting(SettingsTexts::Export kind, bool running) {
    const bool sql = kind == SettingsTexts::Export::sql;
    (sql ? m_exportingSql : m_exportingExcel) = running;
    QPushButton* b = exportButton(kind);
    b->setEnabled(!running);
    b->setText(running ? SettingsTexts::exportRunningLabel()
                       : (sql ? QStringLiteral("Export SQL") : QStringLiteral("Export Excel")));
    (sql ? m_sqlDone : m_excelDone) = 0;
    (sql ? m_sqlTotal : m_excelTotal) = 0;
    const bool any = m_exportingSql || m_exportingExcel;
    m_exportProgress->setVisible(any);
    if (!any) {
        m_exportProgress->setFraction(-1);
        m_exportProgressLabel->hide();
    }
}

// Gives the backend a callback holding a QPointer, so reports that arrive after the screen is gone
// are dropped.
ExportProgress SettingsScreen::_exportProgressHandler(SettingsTexts::Export kind) {
    // The export runs on a worker; its reports arrive here between paints.
    return [self = QPointer<SettingsScreen>(this), kind](qint64 done, qint64 total) {
        if (self) self->_showExportProgress(kind, done, total);
    };
}

// Combines both exports into one bar: with SQL at 30 of 100 and Excel at 10 of 50, the fraction is
// 40/150, about 0.27. Reports for a kind that has stopped are ignored. While no total is known,
// the bar is indeterminate (-1) and the label hidden.
void SettingsScreen::_showExportProgress(SettingsTexts::Export kind, qint64 done, qint64 total) {
    if (!isExporting(kind)) return;
    const bool sql = kind == SettingsTexts::Export::sql;
    (sql ? m_sqlDone : m_excelDone) = done;
    (sql ? m_sqlTotal : m_excelTotal) = total;
    const qint64 allDone = m_sqlDone + m_excelDone;
    const qint64 allTotal = m_sqlTotal + m_excelTotal;
    m_exportProgress->setFraction(allTotal > 0 ? static_cast<double>(allDone) / allTotal : -1);
    m_exportProgressLabel->setText(SettingsTexts::exportProgress(allDone, allTotal));
    m_exportProgressLabel->setVisible(allTotal > 0);
}

void SettingsScreen::_setStatus(const QString& text) {
    m_status->setText(text);
}

// An empty text from SettingsTexts::badgeText hides the badge.
void SettingsScreen::_setUnread(int unread) {
    m_unread = unread;
    const QString text = SettingsTexts::badgeText(unread);
    m_badge->setText(text);
    m_badge->setVisible(!text.isEmpty());
}

// The backend pointer is copied before awaiting, so it outlives the call even if the screen is
// deleted. A read failure is only logged, and the card stays as it was, hidden at first.
QCoro::Task<void> SettingsScreen::_loadUser() {
    QPointer<SettingsScreen> self(this);
    const auto backend = m_backend;
    ConnectedUser user;
    try {
        user = co_await backend->connectedUser();
    } catch (...) {
        qCWarning(lcUi).noquote() << "settings: user values unreadable:"
                                  << errorText(std::current_exception());
        co_return;
    }
    if (!self) co_return;
    // Visibility, title and subtitle all come from SettingsTexts; an empty subtitle is hidden so
    // no blank line remains.
    m_userCard->setVisible(SettingsTexts::showsUserCard(user));
    m_userTitle->setText(SettingsTexts::userCardTitle(user));
    const QString subtitle = SettingsTexts::userCardSubtitle(user);
    m_userSubtitle->setText(subtitle);
    m_userSubtitle->setVisible(!subtitle.isEmpty());
}

// Also rerun after the announcements page returns; a failure keeps the previous badge.
QCoro::Task<void> SettingsScreen::_loadUnreadCount() {
    QPointer<SettingsScreen> self(this);
    const auto backend = m_backend;
    int unread = 0;
    try {
        unread = co_await backend->unreadAnnouncementCount();
    } catch (...) {
        qCWarning(lcUi).noquote() << "settings: unread count unavailable:"
                                  << errorText(std::current_exception());
        co_return;
    }
    if (!self) co_return;
    _setUnread(unread);
}

// One sync at a time: a click while m_syncing is set does nothing, including during the sync that
// logout may start. The status shows the success or failure text, and failures are also logged.
// The buttons are released only if the screen still exists.
QCoro::Task<void> SettingsScreen::_sync(bool fullReload) {
    if (m_syncing) co_return;
    QPointer<SettingsScreen> self(this);
    const auto backend = m_backend;
    _setSyncing(true);
    QString status;
    try {
        const SyncResult result = co_await backend->syncPendingData(fullReload);
        status = SettingsTexts::syncSucceeded(fullReload, result);
    } catch (...) {
        status = SettingsTexts::syncFailed(fullReload, errorText(std::current_exception()));
        qCWarning(lcUi).noquote() << "settings:" << status;
    }
    if (!self) co_return;
    _setStatus(status);
    _setSyncing(false);
}

// Guarded per kind, so a second click on a running button does nothing, but the other kind may
// still start. A returned path is remembered for the folder link. A failed export keeps the
// earlier path, so the link keeps pointing at the last export that gave one.
QCoro::Task<void> SettingsScreen::_export(SettingsTexts::Export kind) {
    if (isExporting(kind)) co_return;
    QPointer<SettingsScreen> self(this);
    const auto backend = m_backend;
    _setExporting(kind, true);
    QString status;
    QString path;
    try {
        // No co_await inside a conditional expression: GCC 12 miscompiles it.
        if (kind == SettingsTexts::Export::sql)
            path = co_await backend->exportAsSql(_exportProgressHandler(kind));
        else
            path = co_await backend->exportAsExcel(_exportProgressHandler(kind));
        status = SettingsTexts::exportSucceeded(kind, path);
    } catch (...) {
        status = SettingsTexts::exportFailed(kind, errorText(std::current_exception()));
        qCWarning(lcUi).noquote() << "settings:" << status;
    }
    if (!self) co_return;
    _setStatus(status);
    if (!path.isEmpty()) m_lastExportPath = path;
    m_openFolder->setVisible(!m_lastExportPath.isEmpty());
    _setExporting(kind, false);
}

// Awaits the announcements page through its link, then recounts the unread items for the badge if
// the screen still exists.
QCoro::Task<void> SettingsScreen::_openAnnouncements() {
    if (!m_links.openAnnouncements) co_return;
    QPointer<SettingsScreen> self(this);
    co_await m_links.openAnnouncements();
    if (!self) co_return;
    co_await _loadUnreadCount();
}

// Refused during a sync or another logout. The button is disabled for the whole
// question-and-logout flow. Afterwards it is re-enabled only if the screen still exists and no
// sync is running.
QCoro::Task<void> SettingsScreen::_logout() {
    if (m_syncing || m_loggingOut) co_return;
    QPointer<SettingsScreen> self(this);
    m_loggingOut = true;
    m_logout->setEnabled(false);
    co_await _askAndLogout();
    // The button comes back whenever the user is still here.
    if (!self) co_return;
    m_loggingOut = false;
    m_logout->setEnabled(!m_syncing);
}

// Counts unsent rows first; if the count fails, the screen stays and reports it. With none
// pending, it logs out at once. Otherwise it asks the user, with wording that depends on being
// online, and maps the answer to cancel, log out anyway, or sync first. Syncing first logs out
// only if the sync succeeds. A failed sync stays on the screen with a bar that waits for OK.
QCoro::Task<void> SettingsScreen::_askAndLogout() {
    QPointer<SettingsScreen> self(this);
    const std::shared_ptr<SettingsBackend> backend = m_backend;
    qint64 pending = 0;
    QString countFailure;
    try {
        pending = co_await backend->countPendingPushRows();
    } catch (...) {
        countFailure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (!countFailure.isEmpty()) {
        // Without the count we cannot tell whether work would be left behind: stay.
        qCWarning(lcUi).noquote() << "settings: pending rows uncounted:" << countFailure;
        MessageBar::show(this, QStringLiteral("Erreur: ") + countFailure);
        co_return;
    }
    if (pending == 0) {
        co_await _doLogout();
        co_return;
    }
    // Read once after the count, so the dialog's wording and the mapping of its answer use the
    // same value.
    const bool online = backend->isOnline();
    const int answer =
        co_await Dialogs::message(this, SettingsTexts::logoutDialog(pending, online));
    if (!self) co_return;
    const SettingsTexts::LogoutChoice choice = SettingsTexts::logoutChoice(answer, online);
    if (choice == SettingsTexts::LogoutChoice::cancel) co_return;
    if (choice == SettingsTexts::LogoutChoice::logoutAnyway) {
        co_await _doLogout();
        co_return;
    }
    // _setSyncing also locks the sync buttons and makes _sync refuse, so no second sync starts
    // while this one runs.
    _setSyncing(true);
    QString failure;
    try {
        (void)co_await backend->syncPendingData(false);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    _setSyncing(false);
    if (!failure.isEmpty()) {
        qCWarning(lcUi).noquote() << "settings: sync before logout failed:" << failure;
        _setStatus(SettingsTexts::syncBeforeLogoutFailedStatus(failure));
        _showPersistentFailure(SettingsTexts::syncBeforeLogoutFailedMessage(failure));
        co_return;
    }
    _setStatus(SettingsTexts::syncBeforeLogoutSucceeded());
    co_await _doLogout();
}

// Shows a message bar that stays until dismissed. If one is shown, its first QToolButton becomes a
// bold text "OK" button and is restyled.
void SettingsScreen::_showPersistentFailure(const QString& text) {
    MessageBar* bar = MessageBar::show(this, text, MessageBar::kUntilDismissed);
    if (!bar) return;
    // The bar's close control reads "OK" here: the user acknowledges the failure.
    if (auto* close = bar->findChild<QToolButton*>()) {
        close->setObjectName(QStringLiteral("messageBarOk"));
        close->setText(QStringLiteral("OK"));
        close->setToolButtonStyle(Qt::ToolButtonTextOnly);
        close->setFont(Fonts::text(14, 700));
        close->style()->unpolish(close);  // the sheet's rule follows the new name
        close->style()->polish(close);
    }
}

// Tells the backend to log out and reports any failure. Then, if the screen still exists, it
// clears the navigation stack and calls the logged-out callback. The callback is copied before
// popAll, so it is still held if clearing the stack deletes this screen.
QCoro::Task<void> SettingsScreen::_doLogout() {
    QPointer<SettingsScreen> self(this);
    const auto backend = m_backend;
    // The service forgets the login whatever the network says; a failure here is
    // only reported, the user is logged out all the same.
    QString failure;
    try {
        co_await backend->logout();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        qCWarning(lcUi).noquote() << "settings: logout:" << failure;
        // The bar needs a live screen to attach to; the log line is written either way.
        if (self) MessageBar::show(this, QStringLiteral("Erreur: ") + failure);
    }
    if (!self) co_return;
    const auto onLoggedOut = m_onLoggedOut;
    // With no NavigationStack above the screen, only the callback runs.
    if (NavigationStack* stack = NavigationStack::of(this)) stack->popAll();
    if (onLoggedOut) onLoggedOut();
}

}  // namespace zivora
