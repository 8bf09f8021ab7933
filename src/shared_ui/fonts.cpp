#include "shared_ui/fonts.h"

#include <QFontDatabase>
#include <QStringList>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initFontResources() {
    Q_INIT_RESOURCE(zivora_fonts);
}

namespace zivora {

namespace {
bool g_loaded = false;
bool g_ok = false;
QString g_iconFamily = QStringLiteral("Material Icons");
}  // namespace

bool Fonts::ensureLoaded() {
    if (g_loaded) return g_ok;
    g_loaded = true;
    initFontResources();
    g_ok = true;
    const QStringList files = {
        QStringLiteral("Roboto-Regular.ttf"), QStringLiteral("Roboto-Italic.ttf"),
        QStringLiteral("Roboto-Medium.ttf"),  QStringLiteral("Roboto-Bold.ttf"),
        QStringLiteral("Roboto-Black.ttf"),
    };
    for (const QString& f : files) {
        if (QFontDatabase::addApplicationFont(QStringLiteral(":/zivora/fonts/") + f) < 0)
            g_ok = false;
    }
    const int iconId = QFontDatabase::addApplicationFont(
        QStringLiteral(":/zivora/fonts/MaterialIcons-Regular.ttf"));
    if (iconId < 0) {
        g_ok = false;
    } else {
        const QStringList families = QFontDatabase::applicationFontFamilies(iconId);
        if (!families.isEmpty()) g_iconFamily = families.first();
    }
    return g_ok;
}

QString Fonts::textFamily() {
    return QStringLiteral("Roboto");
}

QString Fonts::iconFamily() {
    ensureLoaded();
    return g_iconFamily;
}

QFont Fonts::text(int pixelSize, int weight) {
    ensureLoaded();
    QFont f(textFamily());
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

QFont Fonts::icon(int pixelSize) {
    QFont f(iconFamily());
    f.setPixelSize(pixelSize);
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

}  // namespace zivora
