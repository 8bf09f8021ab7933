#pragma once

#include "shared_ui/icons.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QToolButton;
class QPushButton;

namespace zivora {

// The home shell's navigation pieces: bottom bar (phones), rail (tablets) and
// dark sidebar (desktop). They only show and report choices; the shell keeps the
// indices.

// One destination of the bottom bar or the rail: icon over label, a pill behind the
// icon when selected.
class NavDestinationButton : public QAbstractButton {
    Q_OBJECT
public:
    NavDestinationButton(const QString& iconName, const QString& label, int labelPixelSize,
                         QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Outline until chosen, then filled.
    IconStyle iconStyle() const { return isChecked() ? IconStyle::filled : IconStyle::outline; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    int m_labelPx;
};

class BottomNavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit BottomNavigationBar(QWidget* parent = nullptr);
    void setCurrentIndex(int index);
    int currentIndex() const { return m_index; }
    NavDestinationButton* destination(int i) const { return m_buttons.value(i); }

Q_SIGNALS:
    void destinationSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<NavDestinationButton*> m_buttons;
    int m_index = 0;
};

class NavigationRail : public QWidget {
    Q_OBJECT
public:
    explicit NavigationRail(QWidget* parent = nullptr);
    void setCurrentIndex(int index);
    int currentIndex() const { return m_index; }
    NavDestinationButton* destination(int i) const { return m_buttons.value(i); }
    QToolButton* newSaleButton() const { return m_newSale; }

Q_SIGNALS:
    void destinationSelected(int index);
    void newSaleRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<NavDestinationButton*> m_buttons;
    QToolButton* m_newSale;
    int m_index = 0;
};

// One area of the sidebar: icon and label (wide), or the icon alone with the label
// as tooltip (narrow).
class SidebarItem : public QAbstractButton {
    Q_OBJECT
public:
    SidebarItem(int area, const QString& iconName, const QString& label, bool indented, bool wide,
                QWidget* parent = nullptr);
    int area() const { return m_area; }
    QString label() const { return m_label; }
    QSize sizeHint() const override;
    IconStyle iconStyle() const { return isChecked() ? IconStyle::filled : IconStyle::outline; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_area;
    QString m_icon;
    QString m_label;
    bool m_indented;
    bool m_wide;
};

class DesktopSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideWidth = 260;
    static constexpr int kNarrowWidth = 88;

    DesktopSidebar(bool wide, bool mayManageProducts, QWidget* parent = nullptr);
    bool isWide() const { return m_wide; }
    void setCurrentArea(int area);
    // Items in display order (destinations the user may not see are absent).
    const QList<SidebarItem*>& items() const { return m_items; }
    SidebarItem* item(int area) const;
    QWidget* newSaleControl() const { return m_newSale; }

Q_SIGNALS:
    void areaSelected(int area);
    void newSaleRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_wide;
    QList<SidebarItem*> m_items;
    QWidget* m_newSale = nullptr;
};

}  // namespace zivora
