/*
 * Registers the fonts bundled in the program's resources and hands out QFont values for text and
 * icons. Registration comes in two stages: the upright Roboto faces up to bold, then the italic,
 * black and Material Icons faces. Each stage runs at most once, and any failed registration makes
 * every later call report false. text() loads only the stage its weight needs, so light text never
 * waits for the icon font.
 */
#include "shared_ui/fonts.h"

#include <QFontDatabase>
#include <QStringList>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initFontResources() {
    // The resource must be initialised before any ":/zivora/fonts/" path can be opened.
    Q_INIT_RESOURCE(zivora_fonts);
}

namespace zivora {

namespace {
// Set on the first addFont call, so the resources are initialised only once.
bool g_resources = false;
bool g_textLoaded = false;
bool g_allLoaded = false;
// Stays false after any failure, whichever stage it happened in.
bool g_ok = true;
QString g_iconFamily = QStringLiteral("Material Icons");

int addFont(const QString& file) {
    if (!g_resources) {
        initFontResources();
        g_resources = true;
    }
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/zivora/fonts/") + file);
    if (id < 0) g_ok = false;
    return id;
}
}  // namespace

bool Fonts::loadUprightFaces() {
    if (g_textLoaded) return g_ok;
    // The flag is set before loading, so a failed face is not retried on the next call.
    g_textLoaded = true;
    // Both neighbours of every weight up to 700, so the face chosen for a weight is
    // the one chosen once every face is there.
    for (const char* file : {"Roboto-Regular.ttf", "Roboto-Medium.ttf", "Roboto-Bold.ttf"})
        addFont(QString::fromLatin1(file));
    return g_ok;
}

bool Fonts::ensureLoaded() {
    if (g_allLoaded) return g_ok;
    g_allLoaded = true;
    // Loads the first stage too if it has not run yet; if it has, this does nothing.
    loadUprightFaces();
    addFont(QStringLiteral("Roboto-Italic.ttf"));
    addFont(QStringLiteral("Roboto-Black.ttf"));
    const int iconId = addFont(QStringLiteral("MaterialIcons-Regular.ttf"));
    if (iconId >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(iconId);
        // Takes the family name the font file itself declares, in case it differs from the default
        // "Material Icons".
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
    // Weights up to 700 are served by the upright faces alone. Heavier text (800 and 900) needs
    // the black face, which only the second stage registers.
    if (weight <= 700)
        loadUprightFaces();
    else
        ensureLoaded();
    QFont f(textFamily());
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

QFont Fonts::icon(int pixelSize) {
    QFont f(iconFamily());
    f.setPixelSize(pixelSize);
    // Without merging, a name that has no glyph in the icon font is not drawn with some other
    // installed font.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

}  // namespace zivora
