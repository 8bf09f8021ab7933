#include "app/zivora_app.h"

#include "app/app_services.h"
#include "app/auth_gate.h"
#include "app/service_backend.h"
#include "core/logging.h"
#include "shared_ui/fonts.h"
#include "shared_ui/style_sheet.h"
#include "shared_ui/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>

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
    // The rest of the fonts come after the first frame (AuthGate::start).
    Fonts::loadUprightFaces();
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setPalette(palette());
    app.setFont(Fonts::text(14, 400));
    app.setFont(Fonts::text(14, 600), "QPushButton");
    app.setStyleSheet(styleSheet());
}

QString ZivoraApp::installQtTranslations(QCoreApplication& app) {
    const QStringList folders = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QStringLiteral("qtbase_fr"), folder) &&
            app.installTranslator(translator))
            return translator->filePath();
        delete translator;
    }
    qCWarning(lcApp) << "Qt's French texts not found in" << folders;
    return {};
}

}  // namespace zivora

namespace zivora {

namespace {

struct ServicesHolder {
    std::unique_ptr<AppServices> services;
};

// Keeps the services until the event loop turns again (or the application goes).
class ServicesKeeper final : public QObject {
public:
    ServicesKeeper(std::unique_ptr<AppServices> services, QObject* parent)
        : QObject(parent), m_services(std::move(services)) {}

private:
    std::unique_ptr<AppServices> m_services;
};

// The backend that owns the services it works on; the gate and the screens it
// hands the backend to keep it alive. The holder base is built first.
class OwningServiceBackend final : private ServicesHolder, public ServiceBackend {
public:
    explicit OwningServiceBackend(AppServices::Options options)
        : ServicesHolder{std::make_unique<AppServices>(std::move(options))},
          ServiceBackend(*services) {}

    ~OwningServiceBackend() override {
        // Screens keep plain pointers to the services and may be deleted after
        // the last backend reference goes (children go after their parent's
        // members): the services outlive them by one turn of the event loop.
        if (QCoreApplication* app = QCoreApplication::instance())
            (new ServicesKeeper(std::move(services), app))->deleteLater();
    }

    AppServices& appServices() { return *services; }
};

}  // namespace

QWidget* ZivoraApp::build(QWidget* parent) {
    return build(AppServices::Options{}, parent);
}

QWidget* ZivoraApp::build(AppServices::Options options, QWidget* parent) {
    auto backend = std::make_shared<OwningServiceBackend>(std::move(options));
    AppServices* services = &backend->appServices();
    return new AuthGate(std::move(backend), services, parent);
}

}  // namespace zivora
