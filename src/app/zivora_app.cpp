#include "app/zivora_app.h"

#include "app/app_services.h"
#include "app/auth_gate.h"
#include "app/service_backend.h"
#include "shared_ui/fonts.h"
#include "shared_ui/theme.h"

#include <QApplication>
#include <QStyleFactory>

namespace zivora {

namespace {
bool g_themeInstalled = false;
}

QPalette ZivoraApp::palette() {
    using namespace theme;
    QPalette p;
    const QColor text = rgb(kText);
    p.setColor(QPalette::Window, rgb(kBackground));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, rgb(kSurface));
    p.setColor(QPalette::AlternateBase, rgb(kFieldFill));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, rgb(kSurface));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, rgb(kPrimary));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, rgb(kPrimary));
    p.setColor(QPalette::LinkVisited, rgb(kPrimary));
    p.setColor(QPalette::ToolTipBase, rgb(kText));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x9C, 0xA3, 0xAF));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9C, 0xA3, 0xAF));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x9C, 0xA3, 0xAF));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9C, 0xA3, 0xAF));
    return p;
}

// Fonts are not set here: a font in a style sheet would override the fonts that
// screens set on their own labels.
QString ZivoraApp::styleSheet() {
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
QComboBox::drop-down { border: none; width: 28px; }

QPushButton {
    background: #1F6FEB; color: white; border: none; border-radius: 12px;
    padding: 14px 18px;
}
QPushButton:hover { background: #1A62D1; }
QPushButton:pressed { background: #1653B3; }
QPushButton:disabled { background: #A9C4F5; color: rgba(255,255,255,0.85); }
QPushButton[flat="true"] { background: transparent; color: #1F6FEB; padding: 8px 12px; }
QPushButton[flat="true"]:hover { background: rgba(31,111,235,0.08); }

QToolButton { background: transparent; border: none; border-radius: 8px; padding: 4px; }
QToolButton:hover { background: rgba(17,24,39,0.06); }

#topBar { background: white; }
#topBarTitle { color: rgba(0,0,0,0.87); background: transparent; }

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

void ZivoraApp::installTheme(QApplication& app) {
    if (g_themeInstalled) return;
    g_themeInstalled = true;
    Fonts::ensureLoaded();
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setPalette(palette());
    app.setFont(Fonts::text(14, 400));
    app.setFont(Fonts::text(14, 600), "QPushButton");
    app.setStyleSheet(styleSheet());
}

}  // namespace zivora

namespace zivora {

namespace {

struct ServicesHolder {
    std::unique_ptr<AppServices> services;
};

// The backend that owns the services it works on: the gate and every screen it
// hands the backend to keep them alive, however their destruction is ordered.
// The holder base is built first and destroyed last.
class OwningServiceBackend final : private ServicesHolder, public ServiceBackend {
public:
    explicit OwningServiceBackend(AppServices::Options options)
        : ServicesHolder{std::make_unique<AppServices>(std::move(options))},
          ServiceBackend(*services) {}
};

}  // namespace

QWidget* ZivoraApp::build(QWidget* parent) {
    return build(AppServices::Options{}, parent);
}

QWidget* ZivoraApp::build(AppServices::Options options, QWidget* parent) {
    return new AuthGate(std::make_shared<OwningServiceBackend>(std::move(options)), parent);
}

}  // namespace zivora
