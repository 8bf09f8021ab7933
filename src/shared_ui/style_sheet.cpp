/*
 * Holds the application's whole look in one Qt style sheet string, plus a helper for changing the
 * properties that sheet selects on. Rules match widget classes, object names set in code such as
 * #topBar, #topBarTitle and #zivoraMessageBar, and dynamic properties such as tone, variant,
 * error, edge and selected. Qt matches property selectors when a widget is polished, so a property
 * changed after that must go through setStyleProperty to restyle the widget. Segment buttons round
 * only their outer corners, chosen by edge="first" or edge="last".
 */
#include "shared_ui/style_sheet.h"

#include <QStyle>
#include <QWidget>

namespace zivora::theme {

// Fonts are not set here: a font in a style sheet would override the fonts that
// screens set on their own labels.
QString styleSheet() {
    // Focused inputs trade a 1px border for a 2px one and lose 1px of padding on each side, so the
    // text does not move: 1 + 10 becomes 2 + 9 vertically and 1 + 12 becomes 2 + 11 horizontally.
    // The brand variant (14 to 13) and the leading-icon combo box (42 to 41) do the same.
    // Attribute selectors outrank bare class selectors, and properties cascade one by one. So
    // QPushButton[variant="danger"] replaces only the background and keeps the base button's
    // padding, radius and colour.
    return QStringLiteral(R"(
QToolTip { color: white; background: #111827; border: none; padding: 6px 8px; border-radius: 6px; }

QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QDateEdit, QComboBox {
    background: #F3F4F6; color: #111827;
    border: 1px solid #E5E7EB; border-radius: 12px;
    padding: 10px 12px;
    selection-background-color: #1F6FEB; selection-color: white;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus,
QDoubleSpinBox:focus, QDateEdit:focus, QComboBox:focus {
    border: 2px solid #1F6FEB; padding: 9px 11px;
}
QLineEdit:disabled, QComboBox:disabled { color: #9CA3AF; }
QLineEdit[error="true"] { border: 1px solid #B91C1C; }
QLineEdit[variant="brand"] {
    background: #F8FAFC; color: #063970; border: 1px solid #E2E8F0;
    border-radius: 16px; padding: 14px 12px 14px 6px;
    lineedit-password-character: 8226;
}
QLineEdit[variant="brand"]:focus { border: 2px solid #0A4F92; padding: 13px 11px 13px 5px; }
QLineEdit[variant="brand"][error="true"] { border: 1px solid #B91C1C; }
QComboBox::drop-down { border: none; width: 28px; }
QComboBox[leadingIcon="true"] { padding-left: 42px; }
QComboBox[leadingIcon="true"]:focus { padding-left: 41px; }

QPushButton {
    background: #1F6FEB; color: white; border: none; border-radius: 12px;
    padding: 14px 18px;
}
QPushButton:hover { background: #1A62D1; }
QPushButton:pressed { background: #1653B3; }
QPushButton:disabled { background: #A9C4F5; color: rgba(255,255,255,0.85); }
QPushButton[flat="true"] { background: transparent; color: #1F6FEB; padding: 8px 12px; }
QPushButton[flat="true"]:hover { background: rgba(31,111,235,0.08); }
QPushButton[variant="link"] {
    color: #1F6FEB; background: transparent; border: none;
    padding: 4px 8px; min-width: 0; min-height: 0;
}
QPushButton[variant="link"]:hover { background: rgba(31,111,235,0.08); border-radius: 6px; }
QPushButton[variant="text"] { background: transparent; color: #1F6FEB; padding: 10px 14px; }
QPushButton[variant="text"]:hover { background: rgba(0,0,0,0.05); }
QPushButton[variant="outline"] {
    background: white; color: #1F6FEB; border: 1px solid #C7D7F5; padding: 12px 16px;
}
QPushButton[variant="outline"]:hover { background: #F0F5FF; }
QPushButton[variant="outline"]:disabled { color: #9CA3AF; border-color: #E5E7EB; }
QPushButton[variant="danger"] { background: #B91C1C; }
QPushButton[variant="danger"]:hover { background: #991B1B; }
QPushButton[variant="onNav"] {
    background: white; color: #1F3B63; border-radius: 12px; padding: 10px 14px;
}
QPushButton[variant="onNav"]:hover { background: #E8EEF7; }
QPushButton[variant="chip"] {
    background: white; color: #374151; border: 1px solid #D1D5DB; border-radius: 16px;
    padding: 6px 14px;
}
QPushButton[variant="chip"]:hover { background: #F3F4F6; }
QPushButton[variant="chip"]:checked { background: #DBEAFE; color: #1E40AF; border-color: #93C5FD; }
QPushButton[variant="segment"] {
    background: white; color: #374151; border: 1px solid #D1D5DB; border-radius: 0;
    padding: 8px 14px;
}
QPushButton[variant="segment"][edge="first"] { border-top-left-radius: 18px; border-bottom-left-radius: 18px; }
QPushButton[variant="segment"][edge="last"] { border-top-right-radius: 18px; border-bottom-right-radius: 18px; }
QPushButton[variant="segment"]:checked { background: #DBEAFE; color: #1E40AF; }
QDialog#saleDetailsSheet, #saleDetailsContent { background: white; }
#reportSummaryBox { background: white; border: 1px solid #E5E7EB; border-radius: 14px; }
QPushButton[variant="brand"] { background: #063970; border-radius: 16px; padding: 0 18px; }
QPushButton[variant="brand"]:hover { background: #0A4F92; }
QPushButton[variant="brand"]:pressed { background: #042548; }
QPushButton[variant="brandLink"] {
    color: #0A4F92; background: transparent; border: none; padding: 8px 6px;
}
QPushButton[variant="brandLink"]:hover { background: rgba(10,79,146,0.08); border-radius: 10px; }

QPushButton[variant="tile"] {
    background: white; color: #111827; border: none; border-radius: 16px; padding: 0;
    text-align: left;
}
QPushButton[variant="tile"]:hover { background: #F8FAFC; }
QPushButton[variant="tile"]:pressed { background: #EEF2F7; }
QLabel#settingsBadge {
    background: #B91C1C; color: white; border-radius: 10px; padding: 1px 7px;
}
#settingsStatusBox { background: white; border: 1px solid #E5E7EB; border-radius: 12px; }
#zivoraMessageBar QToolButton#messageBarOk { color: #93C5FD; padding: 4px 10px; }

QToolButton { background: transparent; border: none; border-radius: 8px; padding: 4px; }
QToolButton:hover { background: rgba(17,24,39,0.06); }
QToolButton#newSaleButton { background: white; }
QToolButton#newSaleButton:hover { background: #E8EEF7; }
QToolButton#newSaleButton[diameter="56"] { border-radius: 28px; }
QToolButton#newSaleButton[diameter="48"] { border-radius: 24px; }
QToolButton#bannerClose { border-radius: 18px; }
QToolButton#bannerClose:hover { background: rgba(0,0,0,0.06); }

QLabel { background: transparent; }
QLabel[tone="title"] { color: #111827; }
QLabel[tone="body"] { color: #374151; }
QLabel[tone="muted"] { color: #6B7280; }
QLabel[tone="caption"] { color: #334155; }
QLabel[tone="error"] { color: #B91C1C; }
QLabel[tone="onDark"] { color: white; }
QLabel[tone="onDarkMuted"] { color: rgba(255,255,255,0.92); }
QLabel[tone="brand"] { color: rgba(6,57,112,0.9); }
QLabel[tone="faint"] { color: rgba(0,0,0,0.26); }
QLabel[variant="chip"] {
    background: #EFF6FF; color: #1E3A5F; border-radius: 12px; padding: 5px 12px;
}
QLabel[variant="settled"] { color: #15803D; }
QTableView#productTable, QListView#productRows, QListView[variant="cards"] {
    background: white; border: 1px solid #E5E7EB; border-radius: 12px;
}
QTableView#productTable QHeaderView::section {
    background: #F8FAFC; color: #475569; border: none;
    border-bottom: 1px solid #E5E7EB; padding: 10px 12px;
}
QLabel[tone="profitPositive"] { color: #15803D; }
QLabel[tone="profitNegative"] { color: #B91C1C; }
QLabel[fieldError="true"] { color: #B91C1C; padding-left: 12px; }

#topBar { background: white; }
#topBarTitle { color: rgba(0,0,0,0.87); background: transparent; }

#sidebarBrand { color: white; }
#sidebarTagline { color: rgba(255,255,255,0.70); }
#sidebarSectionTitle { color: rgba(255,255,255,0.54); padding: 8px 12px 2px 12px; }
#sidebarDivider { background: rgba(255,255,255,0.24); border: none; }
#railDivider { background: #E5E7EB; border: none; }

#zivoraMessageBar { background: #323232; border-radius: 8px; }
#zivoraMessageBar QLabel { color: white; }

QToolButton#quickAction, QToolButton#shortcutCard {
    background: white; border: 1px solid #E5E7EB; border-radius: 16px; color: #111827;
    padding: 8px 4px;
}
QToolButton#quickAction:hover, QToolButton#shortcutCard:hover { background: #F0F5FF; border-color: #C7D7F5; }
QToolButton#overviewSettings:hover { background: rgba(255,255,255,0.12); }
#cartLine { background: #F8FAFC; border: 1px solid #E5E7EB; border-radius: 12px; }
#cartLine[selected="true"] { background: #EEF4FF; border: 1px solid #1F6FEB; }
#dueBox { background: #EEF4FF; border-radius: 12px; }
#screenTitleBar { background: white; border-bottom: 1px solid #E5E7EB; }
QLabel[tone="ok"] { color: #15803D; }
QLabel[tone="warn"] { color: #B91C1C; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: rgba(17,24,39,0.25); border-radius: 3px; min-height: 32px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: rgba(17,24,39,0.25); border-radius: 3px; min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)");
}

// Sets a dynamic property and re-applies the style sheet to the widget, so selectors such as
// [error="true"] or [selected="true"] follow the new value.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
    // An equal value returns early and skips a restyle that would change nothing; setting error to
    // true twice restyles once.
    if (widget->property(name) == value) return;
    widget->setProperty(name, value);
    // setProperty alone leaves the old look, because property selectors were matched at the last
    // polish. Unpolish then polish makes the style match them again for this widget.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    // Schedules a repaint so the new look shows without waiting for another event.
    widget->update();
}

}  // namespace zivora::theme
