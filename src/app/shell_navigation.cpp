/*
 * Builds the shell's three navigation surfaces, a bottom bar, a rail and a sidebar, from the
 * shared destination table, and each one paints its own dark background. The bar and rail create
 * one checkable NavDestinationButton per tab and emit the tab index on a click. The sidebar
 * creates a SidebarItem for each area the user may see and emits the area number. Selection set
 * from outside through setCurrentIndex or setCurrentArea only changes which button is checked and
 * emits nothing. The rail and the sidebar also hold a new-sale control whose click is forwarded as
 * newSaleRequested.
 */
#include "app/shell_navigation.h"

#include "app/destinations.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zivora {

namespace {

// Icon and label colour of unselected bar and rail buttons: white at 70% opacity.
const QColor kWhite70 = theme::withAlpha(0xFFFFFF, 0.70);

// Tab buttons of the bottom bar (labels) or the rail, from the destination table.
QList<QPair<QString, QString>> tabButtons(bool rail) {
    QList<QPair<QString, QString>> out;
    for (int i = 0; i < Destinations::kTabCount; ++i) {
        const DestinationInfo& d = Destinations::ofTab(i);
        // Icon names are read as Latin-1 and labels as UTF-8, so labels may carry accents; the
        // rail takes its own labels, the bar its own.
        out.append({QString::fromLatin1(d.icon),
                    QString::fromUtf8(rail ? d.railLabel : d.bottomBarLabel)});
    }
    return out;
}

// Round new-sale button of the given diameter: the rail uses 56 and the narrow sidebar 48.
QToolButton* circularNewSaleButton(int size, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("newSaleButton"));
    b->setIcon(Icons::icon(QStringLiteral("point_of_sale"), theme::rgb(theme::kNavBackground), 24));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(QStringLiteral("Nouvelle vente"));
    b->setFixedSize(size, size);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("diameter", size);  // the style sheet rounds it by its size
    return b;
}

}  // namespace

// ---- NavDestinationButton ----

NavDestinationButton::NavDestinationButton(const QString& iconName, const QString& label,
                                           int labelPixelSize, QWidget* parent)
    : QAbstractButton(parent), m_icon(iconName), m_labelPx(labelPixelSize) {
    // The label is kept as the button text, which sizeHint and paintEvent read back.
    setText(label);
    setCheckable(true);
    // Auto-exclusive: checking one button unchecks its siblings under the same parent, so the bar
    // and rail need no button group.
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(label);
}

QSize NavDestinationButton::sizeHint() const {
    // Width is the bold label plus 16 of padding, at least 72; height is the 32 pill, a 6 gap, one
    // text line and 12 of margin, so 65 for a 15-pixel line.
    const QFontMetrics fm(Fonts::text(m_labelPx, 700));
    return {std::max(72, fm.horizontalAdvance(text()) + 16), 32 + 6 + fm.height() + 12};
}

void NavDestinationButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    // Measured with the weight actually drawn: bold when checked, medium otherwise.
    const QFont font = Fonts::text(m_labelPx, on ? 700 : 500);
    const QFontMetrics fm(font);
    // The block holds the 32 pill, a 4 gap and one text line, and it is centred vertically: in an
    // 80-high button with a 16-pixel line it is 52 high and starts at 14.
    const int total = 32 + 4 + fm.height();
    const int top = (height() - total) / 2;
    // The 56 by 32 pill is centred horizontally, whatever the label width.
    const QRect pill((width() - 56) / 2, top, 56, 32);
    if (on) {
        QPainterPath path;
        path.addRoundedRect(pill, 16, 16);
        p.fillPath(path, theme::rgb(theme::kNavSelected));
    } else if (underMouse()) {
        QPainterPath path;
        path.addRoundedRect(pill, 16, 16);
        p.fillPath(path, theme::withAlpha(0xFFFFFF, 0.08));
    }
    const QColor color = on ? QColor(Qt::white) : kWhite70;
    // The 24-pixel icon is centred on the pill and moved one pixel right and down.
    p.drawPixmap(pill.center().x() - 12 + 1, pill.center().y() - 12 + 1,
                 Icons::pixmap(m_icon, 24, color, devicePixelRatioF(), iconStyle()));
    p.setFont(font);
    p.setPen(color);
    // The label starts 5 pixels below the pill and is cut with an ellipsis at the button width
    // less 4.
    p.drawText(QRect(0, pill.bottom() + 5, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
               fm.elidedText(text(), Qt::ElideRight, width() - 4));
}

// ---- BottomNavigationBar ----

BottomNavigationBar::BottomNavigationBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bottomNavigationBar"));
    // Fixed at 80 high; stretch 1 and the expanding policy share the width equally among the
    // buttons.
    setFixedHeight(80);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(0);
    const auto tabs = tabButtons(false);
    for (int i = 0; i < tabs.size(); ++i) {
        auto* b = new NavDestinationButton(tabs[i].first, tabs[i].second, 12, this);
        b->setObjectName(QStringLiteral("tab%1").arg(i));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // A click checks the button on screen but leaves m_index unchanged; only setCurrentIndex
        // updates it.
        connect(b, &QAbstractButton::clicked, this, [this, i] { Q_EMIT destinationSelected(i); });
        row->addWidget(b, 1);
        m_buttons.append(b);
    }
    setCurrentIndex(0);
}

void BottomNavigationBar::setCurrentIndex(int index) {
    m_index = index;
    // For an index out of range, m_index is still stored but no button changes, because
    // QList::value returns null there, so the last checked button stays checked.
    if (auto* b = m_buttons.value(index)) b->setChecked(true);
}

void BottomNavigationBar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), theme::rgb(theme::kNavBackground));
}

// ---- NavigationRail ----

NavigationRail::NavigationRail(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigationRail"));
    // 96 wide: the 8-pixel margins leave 80 for the tab buttons and the 56 new-sale button.
    setFixedWidth(96);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 16, 8, 16);
    column->setSpacing(8);
    m_newSale = circularNewSaleButton(56, this);
    connect(m_newSale, &QToolButton::clicked, this, &NavigationRail::newSaleRequested);
    column->addWidget(m_newSale, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    const auto tabs = tabButtons(true);
    for (int i = 0; i < tabs.size(); ++i) {
        auto* b = new NavDestinationButton(tabs[i].first, tabs[i].second, 13, this);
        b->setObjectName(QStringLiteral("tab%1").arg(i));
        // Rail tabs have a fixed height of 72; the stretch after the loop keeps them packed at the
        // top.
        b->setFixedHeight(72);
        connect(b, &QAbstractButton::clicked, this, [this, i] { Q_EMIT destinationSelected(i); });
        column->addWidget(b);
        m_buttons.append(b);
    }
    column->addStretch(1);
    setCurrentIndex(0);
}

void NavigationRail::setCurrentIndex(int index) {
    m_index = index;
    // Same out-of-range behaviour as the bottom bar.
    if (auto* b = m_buttons.value(index)) b->setChecked(true);
}

void NavigationRail::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), theme::rgb(theme::kNavBackground));
}

// ---- SidebarItem ----

SidebarItem::SidebarItem(int area, const QString& iconName, const QString& label, bool indented,
                         bool wide, QWidget* parent)
    : QAbstractButton(parent),
      m_area(area),
      m_icon(iconName),
      m_label(label),
      m_indented(indented),
      m_wide(wide) {
    setObjectName(QStringLiteral("area%1").arg(area));
    setText(label);
    setCheckable(true);
    // Checkable but not auto-exclusive: DesktopSidebar::setCurrentArea sets the state of each item
    // itself.
    setCursor(Qt::PointingHandCursor);
    // Wide items draw their label, so only narrow ones need it as a tooltip.
    if (!wide) setToolTip(label);
    // A short window (a 600-high laptop) squeezes the items rather than hiding the last.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The gap between this minimum and sizeHint is the squeeze room: 6 pixels for a wide item, 8
    // for a narrow one.
    setMinimumHeight(wide ? 30 : 34);
}

QSize SidebarItem::sizeHint() const {
    // Wide items are 228 wide, the 260 sidebar less its two 16-pixel margins; narrow ones are 56.
    return {m_wide ? 228 : 56, m_wide ? 36 : 42};
}

void SidebarItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    QPainterPath bg;
    // The whole item is a rounded rectangle of radius 12, filled only when checked or hovered.
    bg.addRoundedRect(QRectF(rect()), 12, 12);
    if (on)
        p.fillPath(bg, theme::rgb(theme::kNavSelected));
    else if (underMouse())
        p.fillPath(bg, theme::withAlpha(0xFFFFFF, 0.08));
    const QColor color = on ? QColor(Qt::white) : theme::withAlpha(0xFFFFFF, 0.82);
    // Narrow items draw only the centred 24-pixel icon and no text.
    if (!m_wide) {
        p.drawPixmap((width() - 24) / 2, (height() - 24) / 2,
                     Icons::pixmap(m_icon, 24, color, devicePixelRatioF(), iconStyle()));
        return;
    }
    // Indented items use a smaller icon placed further right, so they read as children of the item
    // above: text starts at 28+18+12=58, against 12+22+12=46 for the others.
    const int iconSize = m_indented ? 18 : 22;
    const int left = m_indented ? 28 : 12;
    p.drawPixmap(left, (height() - iconSize) / 2,
                 Icons::pixmap(m_icon, iconSize, color, devicePixelRatioF(), iconStyle()));
    const QFont font = Fonts::text(m_indented ? 13 : 14, on ? 700 : 500);
    p.setFont(font);
    p.setPen(color);
    const int textLeft = left + iconSize + 12;
    // The text gets the rest of the width less 8 on the right and is elided to fit.
    const QRect textRect(textLeft, 0, width() - textLeft - 8, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(m_label, Qt::ElideRight, textRect.width()));
}

// ---- DesktopSidebar ----

DesktopSidebar::DesktopSidebar(bool wide, bool mayManageProducts, QWidget* parent)
    : QWidget(parent), m_wide(wide) {
    setObjectName(wide ? QStringLiteral("wideSidebar") : QStringLiteral("narrowSidebar"));
    // Fixed at 260 or 88, the kWideWidth and kNarrowWidth constants.
    setFixedWidth(wide ? kWideWidth : kNarrowWidth);
    auto* column = new QVBoxLayout(this);
    // Compact enough that all twelve areas fit the 720-high window without scrolling.
    column->setContentsMargins(wide ? 16 : 12, 14, wide ? 16 : 12, 10);
    column->setSpacing(0);

    if (wide) {
        auto* name = new QLabel(QStringLiteral("ZivoraPoS"), this);
        name->setFont(Fonts::text(18, 800));
        name->setObjectName(QStringLiteral("sidebarBrand"));
        column->addWidget(name);
        column->addSpacing(2);
        auto* tagline = new QLabel(QStringLiteral("Espace commerce"), this);
        tagline->setFont(Fonts::text(12, 500));
        tagline->setObjectName(QStringLiteral("sidebarTagline"));
        column->addWidget(tagline);
    } else {
        // The narrow sidebar shows only an icon where the wide one shows the name and tagline.
        column->addWidget(Icons::label(QStringLiteral("storefront"), 28, Qt::white, this), 0,
                          Qt::AlignHCenter);
    }
    column->addSpacing(14);

    // The wide sidebar gets a full-width text button and the narrow one a round icon button; both
    // are kept in m_newSale through their QWidget base.
    if (wide) {
        auto* b = new QPushButton(QStringLiteral("Nouvelle vente"), this);
        b->setObjectName(QStringLiteral("newSaleButton"));
        b->setProperty("variant", QStringLiteral("onNav"));
        b->setIcon(
            Icons::icon(QStringLiteral("point_of_sale"), theme::rgb(theme::kNavBackground), 20));
        b->setIconSize(QSize(20, 20));
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(Fonts::text(14, 700));
        connect(b, &QPushButton::clicked, this, &DesktopSidebar::newSaleRequested);
        column->addWidget(b);
        m_newSale = b;
    } else {
        auto* b = circularNewSaleButton(48, this);
        connect(b, &QToolButton::clicked, this, &DesktopSidebar::newSaleRequested);
        column->addWidget(b, 0, Qt::AlignHCenter);
        m_newSale = b;
    }
    column->addSpacing(12);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("sidebarDivider"));
    column->addWidget(divider);
    column->addSpacing(6);

    auto* scroll = new QScrollArea(this);
    // Resizable, so the list always takes the width of the viewport.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No bar eating the narrow column: very short windows scroll with the wheel.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget below hands it to the scroll area.
    auto* list = new QWidget;
    // Translucent so that the sidebar's background shows through behind the items.
    list->setAttribute(Qt::WA_TranslucentBackground);
    auto* items = new QVBoxLayout(list);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(2);
    // A title (wide) or a gap (narrow) is added each time an area's section differs from the
    // previous area's, starting from none.
    SidebarSection section = SidebarSection::none;
    for (int area = 0; area < Destinations::kAreaCount; ++area) {
        const DestinationInfo& def = Destinations::ofArea(area);
        if (def.section != section) {
            section = def.section;
            if (wide) {
                auto* title = new QLabel(Destinations::sectionTitle(section), list);
                title->setObjectName(QStringLiteral("sidebarSectionTitle"));
                QFont f = Fonts::text(11, 800);
                f.setCapitalization(QFont::SmallCaps);
                f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
                title->setFont(f);
                items->addWidget(title);
            } else {
                items->addSpacing(6);
            }
        }
        // The visibility check comes after the section header, so a section whose areas are all
        // hidden still shows its title.
        if (!Destinations::isVisible(def, mayManageProducts)) continue;
        auto* item = new SidebarItem(area, QString::fromLatin1(def.icon),
                                     QString::fromUtf8(def.title), def.indented, wide, list);
        connect(item, &QAbstractButton::clicked, this, [this, area] { Q_EMIT areaSelected(area); });
        // Narrow items are centred in the column; wide ones take its full width.
        items->addWidget(item, 0, wide ? Qt::Alignment() : Qt::AlignHCenter);
        m_items.append(item);
    }
    items->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

// Linear search; returns null for an area that was hidden or does not exist.
SidebarItem* DesktopSidebar::item(int area) const {
    for (SidebarItem* i : m_items)
        if (i->area() == area) return i;
    return nullptr;
}

void DesktopSidebar::setCurrentArea(int area) {
    // Every other item is unchecked; an area that has no item leaves them all unchecked.
    for (SidebarItem* i : m_items) i->setChecked(i->area() == area);
}

void DesktopSidebar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), theme::rgb(theme::kNavBackground));
}

}  // namespace zivora
