#include "app/auth_bootstrapping_screen.h"

#include "shared_ui/fonts.h"
#include "shared_ui/progress_indicators.h"
#include "shared_ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zivora {

AuthBootstrappingScreen::AuthBootstrappingScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authBootstrappingScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    column->addWidget(new CircularProgress(40, 3, theme::rgb(theme::kBrandDark), this), 0,
                      Qt::AlignHCenter);
    column->addSpacing(16);
    auto* text = new QLabel(QStringLiteral("Ouverture de l’application…"), this);
    text->setObjectName(QStringLiteral("openingText"));
    text->setFont(Fonts::text(15, 600));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setProperty("tone", QStringLiteral("body"));
    column->addWidget(text);
    column->addSpacing(8);
    m_detail = new QLabel(QStringLiteral("Préparation des données de la boutique. Cette étape "
                                         "n’a lieu qu’une fois et peut durer plusieurs minutes ; "
                                         "ne fermez pas l’application."),
                          this);
    m_detail->setObjectName(QStringLiteral("openingDetail"));
    m_detail->setFont(Fonts::text(13));
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    m_detail->setProperty("tone", QStringLiteral("muted"));
    m_detail->hide();
    column->addWidget(m_detail);
    column->addStretch(1);
}

void AuthBootstrappingScreen::showLongPreparation() {
    m_detail->show();
}

void AuthBootstrappingScreen::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), theme::rgb(theme::kBackground));
}

}  // namespace zivora
