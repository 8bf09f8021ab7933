/*
 * Builds the shared pieces of list and form screens: a loading page, empty text, a screen title, a
 * scrolled centred column and a title block. Each label gets an object name or a tone property
 * that the style sheet selects on, and each label's font comes from Fonts. Widgets belong to the
 * parent passed in. makeTitleBlock instead returns a parentless layout that the caller must add to
 * a layout of its own.
 */
#include "shared_ui/page_states.h"

#include "shared_ui/fonts.h"
#include "shared_ui/progress_indicators.h"
#include "shared_ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zivora {

QWidget* makeLoadingPage(QWidget* parent, LoadingPlacement placement) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    const bool centred = placement == LoadingPlacement::centred;
    // Centred: a stretch of 1 above and 2 below puts the indicator a third of the way down the
    // spare height. Top: no stretch above, so it stays at the top.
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
    // On a pushed page the label is hidden rather than left out, so callers place it the same way
    // in both cases.
    title->setVisible(!pushed);
    return title;
}

ScrolledColumn makeScrolledColumn(QWidget* parent, int maxWidth, int spacing) {
    ScrolledColumn made;
    made.scroll = new QScrollArea(parent);
    made.scroll->setWidgetResizable(true);
    made.scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(made.scroll);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 24);
    made.column = new QWidget(page);
    made.column->setMaximumWidth(maxWidth);
    centre->addWidget(made.column, 1, Qt::AlignTop);
    made.layout = new QVBoxLayout(made.column);
    made.layout->setContentsMargins(0, 0, 0, 0);
    made.layout->setSpacing(spacing);
    made.scroll->setWidget(page);
    return made;
}

QVBoxLayout* makeTitleBlock(const QString& title, const QString& subtitle, QWidget* parent,
                            QLabel** titleLabel) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* t = new QLabel(title, parent);
    t->setFont(Fonts::text(15, 600));
    t->setProperty("tone", QStringLiteral("title"));
    texts->addWidget(t);
    auto* s = new QLabel(subtitle, parent);
    s->setFont(Fonts::text(13));
    s->setProperty("tone", QStringLiteral("muted"));
    s->setWordWrap(true);
    texts->addWidget(s);
    // Optional out-parameter that hands back the title label, so the caller can change its text
    // later.
    if (titleLabel) *titleLabel = t;
    return texts;
}

}  // namespace zivora
