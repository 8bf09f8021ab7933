#pragma once

#include <QUrl>

#include <functional>

namespace zivora {

// Hands addresses to the system (the default web browser). Tests install a
// handler that records the address instead.
class UrlOpener {
public:
    using Handler = std::function<bool(const QUrl&)>;
    static bool open(const QUrl& url);
    // nullptr restores the system opener.
    static void setHandler(Handler handler);
};

}  // namespace zivora
