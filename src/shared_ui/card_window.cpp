/*
 * Decides whether frameless dialogs can have see-through windows, and styles a dialog and its card
 * to match. On X11 the answer comes from asking the X server whether a compositing manager owns
 * the screen's selection. Tests can force the answer. dress reads it each time it is called and
 * sets either a translucent window with a margin, rounded corners and a shadow, or a square card
 * filling the window with a thin border.
 */
#include "shared_ui/card_window.h"

#include "shared_ui/card.h"
#include "shared_ui/theme.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLayout>

#ifdef ZIVORA_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#endif

namespace zivora::card_window {

namespace {

// Empty unless a test set it; while it holds a value, that value overrides the real detection.
std::optional<bool> g_forced;

#ifdef ZIVORA_HAVE_XCB
// The X screen Qt's connection uses: the number after the dot of DISPLAY
// (":0.1" is screen 1), 0 when there is none.
int defaultScreenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    // The last colon is used, so a host name with colons before the display part is skipped:
    // "host:0.1" gives colon at 4 and dot at 6.
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon + 1);
    // No dot after the colon (":0") or no colon at all means screen 0.
    if (colon < 0 || dot < 0) return 0;
    bool ok = false;
    const int n = display.mid(dot + 1).toInt(&ok);
    // A non-numeric or negative screen part also falls back to 0.
    return ok && n >= 0 ? n : 0;
}

// A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
bool x11CompositorRunning() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(defaultScreenNumber());
    // XCB replies are allocated with malloc, so free is the deleter; the requests are sent and
    // their replies awaited one at a time.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()),
            nullptr),
        &std::free);
    // A failed atom request counts as "no compositor", which gives the square, opaque look.
    if (!atom) return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr),
        &std::free);
    // An owner other than XCB_NONE means a compositing manager is running on that screen.
    return owner && owner->owner != XCB_NONE;
}
#endif

}  // namespace

bool translucentWindowsSupported() {
    if (g_forced) return *g_forced;
#ifdef ZIVORA_HAVE_XCB
    // Asked for each dialog: a compositor can be started or stopped at any time.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return x11CompositorRunning();
#endif
    return true;
}

void setTranslucencyForTests(std::optional<bool> supported) {
    g_forced = supported;
}

void dress(QDialog* dialog, QLayout* outer, Card* card, int radius) {
    // The 16-pixel outer margin leaves room for the 32-pixel blur of the shadow around the card.
    if (translucentWindowsSupported()) {
        dialog->setAttribute(Qt::WA_TranslucentBackground);
        outer->setContentsMargins(16, 16, 16, 16);
        card->setRadius(radius);
        card->setShadow(32, 8, QColor(0, 0, 0, 70));
        return;
    }
    // Each branch sets every property, so dressing the same dialog again after the answer changes
    // leaves none of the other branch's settings behind.
    dialog->setAttribute(Qt::WA_TranslucentBackground, false);
    outer->setContentsMargins(0, 0, 0, 0);
    card->setRadius(0);
    card->setShadow(0);
    card->setBorder(theme::rgb(theme::kFieldBorder));
}

}  // namespace zivora::card_window
