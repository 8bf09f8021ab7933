/*
 * Opens an address through the installed handler when one is set, otherwise through the desktop
 * services.
 */
#include "shared_ui/url_opener.h"

#include <QDesktopServices>

namespace zivora {

namespace {
UrlOpener::Handler g_handler;
}

bool UrlOpener::open(const QUrl& url) {
    if (g_handler) return g_handler(url);
    return QDesktopServices::openUrl(url);
}

void UrlOpener::setHandler(Handler handler) {
    g_handler = std::move(handler);
}

}  // namespace zivora
