/*
 * Lays out a faded icon above the title, centred horizontally. The 2:3 stretches above and below
 * set it a little above the middle. The page fills its own background with the theme's background
 * colour.
 */
#include "app/placeholder_page.h"

#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zivora {

PlaceholderPage::PlaceholderPage(const QString& title, const QString& iconName, QWidget* parent)
    : QWidget(parent), m_title(title) {
    setObjectName(QStringLiteral("placeholderPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(2);
    column->addWidget(
        Icons::label(iconName, 56, theme::withAlpha(theme::kNavBackground, 0.35), this), 0,
        Qt::AlignHCenter);
    column->addSpacing(12);
    auto* label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("placeholderTitle"));
    label->setFont(Fonts::text(22, 700));
    label->setAlignment(Qt::AlignCenter);
    // Wrapping breaks a long title onto several lines instead of widening the page.
    label->setWordWrap(true);
    label->setProperty("tone", QStringLiteral("title"));
    column->addWidget(label);
    column->addStretch(3);
}

void PlaceholderPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), theme::rgb(theme::kBackground));
}

}  // namespace zivora
