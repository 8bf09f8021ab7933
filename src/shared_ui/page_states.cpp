#include "shared_ui/page_states.h"

#include "shared_ui/fonts.h"
#include "shared_ui/progress_indicators.h"
#include "shared_ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zivora {

QWidget* makeLoadingPage(QWidget* parent, LoadingPlacement placement) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    const bool centred = placement == LoadingPlacement::centred;
    if (centred) layout->addStretch(1);
    layout->addWidget(new CircularProgress(40, 3, theme::rgb(theme::kPrimary), page), 0,
                      Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch(centred ? 2 : 1);
    return page;
}

QLabel* makeEmptyText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("emptyText"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setContentsMargins(0, 24, 0, 0);
    label->setFont(Fonts::text(15, 600));
    label->setProperty("tone", QStringLiteral("muted"));
    label->setWordWrap(true);
    return label;
}

QLabel* makeScreenTitle(const QString& text, bool pushed, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("screenTitle"));
    title->setFont(Fonts::text(24, 800));
    title->setProperty("tone", QStringLiteral("title"));
    title->setVisible(!pushed);
    return title;
}

}  // namespace zivora
