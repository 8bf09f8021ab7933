/*
 * Lays out a pushed page as a column: a 56-high top bar holding an optional back button, the title
 * and any actions added later, over the page itself. The back button only emits backRequested.
 * NavigationStack, as a friend, acts on that signal and sets m_closed.
 */
#include "shared_ui/page_frame.h"

#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace zivora {

PageFrame::PageFrame(QWidget* page, const QString& title, bool showBackArrow, QWidget* parent)
    : QWidget(parent), m_page(page) {
    setObjectName(QStringLiteral("pageFrame"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("topBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setFixedHeight(56);
    m_bar = new QHBoxLayout(bar);
    // Without a back arrow the title starts 16 from the left edge; with one, the 48-wide button
    // starts at 4.
    m_bar->setContentsMargins(showBackArrow ? 4 : 16, 0, 8, 0);
    m_bar->setSpacing(4);
    const QColor ink = theme::withAlpha(0x000000, 0.87);
    if (showBackArrow) {
        m_back = new QToolButton(bar);
        m_back->setObjectName(QStringLiteral("backButton"));
        m_back->setIcon(Icons::icon(QStringLiteral("arrow_back"), ink, 24));
        m_back->setIconSize(QSize(24, 24));
        m_back->setToolTip(QStringLiteral("Retour"));
        m_back->setMinimumSize(48, 48);
        m_back->setCursor(Qt::PointingHandCursor);
        connect(m_back, &QToolButton::clicked, this, &PageFrame::backRequested);
        m_bar->addWidget(m_back);
    }
    m_title = new QLabel(title, bar);
    m_title->setObjectName(QStringLiteral("topBarTitle"));
    m_title->setFont(Fonts::text(20, 500));
    // Stretch 1 on the title pushes widgets added later through addAction to the right end of the
    // bar.
    m_bar->addWidget(m_title, 1);
    column->addWidget(bar);
    // Reparenting makes the frame own the page, so the page is deleted along with the frame.
    page->setParent(this);
    column->addWidget(page, 1);
}

QString PageFrame::title() const {
    return m_title->text();
}

void PageFrame::setTitle(const QString& title) {
    m_title->setText(title);
}

void PageFrame::addAction(QWidget* action) {
    m_bar->addWidget(action);
}

}  // namespace zivora
