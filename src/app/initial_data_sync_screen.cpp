/*
 * A full-window screen with one rounded card: the logo, a download icon, a title, a waiting text,
 * a linear progress bar, and a spinner beside "Première connexion". It has no buttons. The widget
 * paints its own background, and on each resize it sizes and places the card by hand, because the
 * card is not in any layout of the screen.
 */
#include "app/initial_data_sync_screen.h"

#include "shared_ui/app_logo.h"
#include "shared_ui/card.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/progress_indicators.h"
#include "shared_ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zivora {

InitialDataSyncScreen::InitialDataSyncScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("initialDataSyncScreen"));
    auto* card = new Card(this, 28);
    card->setObjectName(QStringLiteral("syncCard"));
    card->setShadow(30, 10, QColor(15, 23, 42, 40));
    // Kept for resizeEvent, which is the only thing that sizes and places the card.
    m_card = card;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 32, 28, 28);
    column->setSpacing(0);
    column->addWidget(new AppLogo(88, 16, card), 0, Qt::AlignHCenter);
    column->addSpacing(18);
    column->addWidget(
        Icons::label(QStringLiteral("cloud_download"), 44, theme::rgb(theme::kBrandDark), card), 0,
        Qt::AlignHCenter);
    column->addSpacing(12);
    auto* title = new QLabel(QStringLiteral("Synchronisation"), card);
    title->setObjectName(QStringLiteral("syncTitle"));
    title->setFont(Fonts::text(22, 800));
    title->setAlignment(Qt::AlignCenter);
    title->setProperty("tone", QStringLiteral("title"));
    column->addWidget(title);
    column->addSpacing(10);
    auto* text = new QLabel(
        QStringLiteral("Téléchargement des données depuis le serveur. Merci de patienter "
                       "quelques instants."),
        card);
    text->setObjectName(QStringLiteral("syncText"));
    text->setFont(Fonts::text(15, 400));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setProperty("tone", QStringLiteral("muted"));
    column->addWidget(text);
    column->addSpacing(22);
    column->addWidget(
        new LinearProgress(6, theme::rgb(theme::kBrandDark), theme::rgb(theme::kTrack), card));
    column->addSpacing(18);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    row->addWidget(new CircularProgress(22, 2.5, theme::rgb(theme::kBrandDark), card));
    auto* first = new QLabel(QStringLiteral("Première connexion"), card);
    first->setFont(Fonts::text(14, 600));
    first->setProperty("tone", QStringLiteral("body"));
    row->addWidget(first);
    row->addStretch(1);
    column->addLayout(row);
}

void InitialDataSyncScreen::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), theme::rgb(theme::kSyncBackground));
}

void InitialDataSyncScreen::resizeEvent(QResizeEvent*) {
    // A card at most 460 wide, a little above the middle.
    const int w = std::min(460, width() - 32);
    // Uses the height for this width when the card's layout gives one, and its preferred height
    // otherwise.
    const int h =
        m_card->heightForWidth(w) > 0 ? m_card->heightForWidth(w) : m_card->sizeHint().height();
    // The 0.42 factor leaves more room below the card than above it. The floor of 16 keeps the
    // card off the top edge when the window is shorter than the card. Example: a 1000×800 window
    // with a 400-high card gives w = 460, y = max(16, 400 × 0.42) = 168, x = (1000 − 460) / 2 =
    // 270.
    const int y = std::max(16, static_cast<int>((height() - h) * 0.42));
    m_card->setGeometry((width() - w) / 2, y, w, h);
}

}  // namespace zivora
