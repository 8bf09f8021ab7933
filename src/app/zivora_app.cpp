#include "app/zivora_app.h"

#include "app/app_services.h"
#include "app/auth_gate.h"
#include "app/service_backend.h"
#include "shared_ui/fonts.h"
#include "shared_ui/style_sheet.h"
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

QString ZivoraApp::styleSheet() {
    return theme::styleSheet();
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
    AppServices& owned() { return *services; }
};

}  // namespace

QWidget* ZivoraApp::build(QWidget* parent) {
    return build(AppServices::Options{}, parent);
}

QWidget* ZivoraApp::build(AppServices::Options options, QWidget* parent) {
    auto backend = std::make_shared<OwningServiceBackend>(std::move(options));
    AppServices* services = &backend->owned();
    return new AuthGate(std::move(backend), services, parent);
}

}  // namespace zivora
