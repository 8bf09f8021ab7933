/*
 * Builds the opening screen as one centred column between two equal stretches: a spinner, a hidden
 * progress bar, a title, then a hidden detail line, step line, two choice buttons and an error
 * line. The show methods switch which of these are visible and rewrite their text. The two buttons
 * only re-emit restoreRequested and freshStartRequested. Once showDamagedFile has revealed the
 * buttons, showWorking disables them while a choice runs and showFailure enables them again.
 */
#include "app/auth_bootstrapping_screen.h"

#include "shared_ui/fonts.h"
#include "shared_ui/progress_indicators.h"
#include "shared_ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zivora {

namespace {
// Shared by the constructor, showLongPreparation and showPreparation, so any of them puts this
// text back after showLongCheck or showBackupProgress has replaced it.
const QString kPreparationText = QStringLiteral(
    "Préparation des données de la boutique. Cette étape n’a lieu qu’une fois et peut durer "
    "plusieurs minutes ; ne fermez pas l’application.");
}  // namespace

AuthBootstrappingScreen::AuthBootstrappingScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authBootstrappingScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    // Matched by the stretch at the end, so the column stays vertically centred however many of
    // its items are shown.
    column->addStretch(1);
    // The only item visible from the start. showPreparation, showDamagedFile and showFailure hide
    // it, and showWorking shows it again.
    m_spinner = new CircularProgress(40, 3, theme::rgb(theme::kBrandDark), this);
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    // Stays hidden until showPreparation puts it in place of the spinner.
    m_bar = new LinearProgress(6, theme::rgb(theme::kBrandDark), theme::rgb(theme::kTrack), this);
    m_bar->setObjectName(QStringLiteral("preparationProgress"));
    m_bar->setFixedWidth(360);
    m_bar->hide();
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    m_title = new QLabel(QStringLiteral("Ouverture de l’application…"), this);
    m_title->setObjectName(QStringLiteral("openingText"));
    m_title->setFont(Fonts::text(15, 600));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setProperty("tone", QStringLiteral("body"));
    column->addWidget(m_title);
    column->addSpacing(8);
    // Filled but hidden: it only appears when a show method calls for it.
    m_detail = new QLabel(kPreparationText, this);
    m_detail->setObjectName(QStringLiteral("openingDetail"));
    m_detail->setFont(Fonts::text(13));
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    m_detail->setProperty("tone", QStringLiteral("muted"));
    // Kept narrow while centred. showPreparation and showDamagedFile lift this cap and drop the
    // centring, and nothing sets them back.
    m_detail->setMaximumWidth(460);
    m_detail->hide();
    column->addWidget(m_detail, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    m_step = new QLabel(this);
    m_step->setObjectName(QStringLiteral("preparationStep"));
    m_step->setFont(Fonts::text(13));
    m_step->setAlignment(Qt::AlignCenter);
    m_step->setWordWrap(true);
    m_step->setProperty("tone", QStringLiteral("body"));
    m_step->hide();
    // Not centred as an item: a centred word-wrapped label does not grow to hold its lines.
    column->addWidget(m_step);
    column->addSpacing(16);
    m_restore = new QPushButton(this);
    m_restore->setObjectName(QStringLiteral("restoreBackupButton"));
    m_restore->hide();
    // Signal to signal: the screen only reports the choice and carries nothing out itself.
    connect(m_restore, &QPushButton::clicked, this, &AuthBootstrappingScreen::restoreRequested);
    column->addWidget(m_restore, 0, Qt::AlignHCenter);
    m_freshStart = new QPushButton(QStringLiteral("Mettre ce fichier de côté et repartir d’un "
                                                  "fichier vide"),
                                   this);
    m_freshStart->setObjectName(QStringLiteral("freshStartButton"));
    m_freshStart->setProperty("variant", QStringLiteral("text"));
    m_freshStart->hide();
    connect(m_freshStart, &QPushButton::clicked, this,
            &AuthBootstrappingScreen::freshStartRequested);
    column->addWidget(m_freshStart, 0, Qt::AlignHCenter);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("openingError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setMaximumWidth(460);
    m_error->setProperty("tone", QStringLiteral("error"));
    m_error->hide();
    column->addWidget(m_error, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void AuthBootstrappingScreen::showLongPreparation() {
    m_detail->setText(kPreparationText);
    m_detail->show();
}

void AuthBootstrappingScreen::showLongCheck() {
    m_detail->setText(
        QStringLiteral("Vérification du fichier de données de la boutique : sa dernière "
                       "fermeture n’a pas été enregistrée. Cela peut durer une minute ; ne "
                       "fermez pas l’application."));
    m_detail->show();
}

// The percent is not clamped and is written as given, so 42 gives a text ending in "42 %".
void AuthBootstrappingScreen::showBackupProgress(int percent) {
    m_detail->setText(
        QStringLiteral("Sauvegarde des données avant leur préparation… %1 %").arg(percent));
    m_detail->show();
}

void AuthBootstrappingScreen::showPreparation(double fraction, const QString& step,
                                              const QString& remaining) {
    m_spinner->hide();
    // The header expects a fraction from 0 to 1. Each call replaces the detail text and widens it,
    // like showDamagedFile.
    m_bar->setFraction(fraction);
    m_bar->show();
    m_detail->setText(kPreparationText);
    m_detail->setMaximumWidth(QWIDGETSIZE_MAX);
    layout()->setAlignment(m_detail, Qt::Alignment());
    m_detail->show();
    // The step and the time left go on two lines of one label. That label is full-width because a
    // centred word-wrapped label would not grow to hold both lines.
    m_step->setText(step + QLatin1Char('\n') + remaining);
    m_step->show();
}

// Static, so the same button text can be built without a screen. The pattern gives a two-digit
// day, month, four-digit year and 24-hour time.
QString AuthBootstrappingScreen::restoreLabel(const QDateTime& takenAt) {
    return QStringLiteral("Restaurer la sauvegarde du %1")
        .arg(takenAt.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
}

void AuthBootstrappingScreen::showDamagedFile(const std::optional<QDateTime>& backupTakenAt) {
    m_spinner->hide();
    m_title->setText(QStringLiteral("Le fichier de données de la boutique est endommagé."));
    QString detail = QStringLiteral(
        "Il n’a pas été ouvert, pour ne pas l’abîmer davantage, et il sera gardé de côté sans "
        "jamais être supprimé. ");
    // With a backup, the text gives its time and the restore button appears. Without one, that
    // button is hidden and only the fresh start remains.
    if (backupTakenAt) {
        detail += QStringLiteral(
                      "La sauvegarde en bon état la plus récente date du %1 : les ventes "
                      "enregistrées depuis n’y sont pas, mais celles déjà envoyées reviendront "
                      "à la prochaine synchronisation.")
                      .arg(backupTakenAt->toString(QStringLiteral("dd/MM/yyyy HH:mm")));
        m_restore->setText(restoreLabel(*backupTakenAt));
        m_restore->show();
    } else {
        detail += QStringLiteral(
            "Aucune sauvegarde en bon état n’a été trouvée. Un fichier vide peut être commencé : "
            "les données déjà envoyées reviendront à la prochaine synchronisation.");
        m_restore->hide();
    }
    m_detail->setText(detail);
    // Several lines: a centred item of limited width would not grow to hold them.
    m_detail->setMaximumWidth(QWIDGETSIZE_MAX);
    layout()->setAlignment(m_detail, Qt::Alignment());
    m_detail->show();
    m_freshStart->show();
    // Enabled again here so that a second call, after showWorking has disabled them, leaves both
    // choices usable.
    m_restore->setEnabled(true);
    m_freshStart->setEnabled(true);
}

void AuthBootstrappingScreen::showWorking(const QString& text) {
    m_error->hide();
    // The buttons stay visible but cannot be pressed while a choice runs, so one click cannot be
    // followed by another. The earlier error is cleared first.
    m_restore->setEnabled(false);
    m_freshStart->setEnabled(false);
    m_spinner->show();
    // Only the text changes: the detail line must already be visible, as showDamagedFile leaves
    // it.
    m_detail->setText(text);
}

// The error stays shown until the next showWorking hides it, and both choices become usable again.
void AuthBootstrappingScreen::showFailure(const QString& text) {
    m_spinner->hide();
    m_restore->setEnabled(true);
    m_freshStart->setEnabled(true);
    m_error->setText(text);
    m_error->show();
}

void AuthBootstrappingScreen::paintEvent(QPaintEvent*) {
    // Fills the whole widget with the theme background on each paint, and the children draw over
    // it.
    QPainter(this).fillRect(rect(), theme::rgb(theme::kBackground));
}

}  // namespace zivora
