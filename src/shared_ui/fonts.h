#pragma once

#include <QFont>
#include <QString>

namespace zivora {

// The fonts that ship inside the program (Roboto for text, Material Icons for
// icons), so the look does not depend on what the machine has installed.
class Fonts {
public:
    // Registers the bundled fonts once; later calls do nothing. Returns false when a
    // font could not be registered (the platform's default font is used then).
    static bool ensureLoaded();
    // Only the upright faces up to bold (what the opening screen draws with), so the
    // first frame does not wait for the others; ensureLoaded adds the rest.
    static bool loadUprightFaces();

    static QString textFamily();  // "Roboto"
    static QString iconFamily();  // "Material Icons"

    // Roboto at a size in logical pixels and a CSS-like weight (100..900).
    static QFont text(int pixelSize, int weight = 400);
    static QFont icon(int pixelSize);
};

}  // namespace zivora
