#pragma once

#include <memory>

class QWidget;

namespace zivora {

namespace win32 {
class ComApartment;
}

// What the Windows program sets up around the whole of main, before the
// application object exists and until after it is gone: the console of a program
// started from a terminal or a debugger, and COM as a single-threaded apartment on
// the window thread (print and file dialogs need it). On Linux it only names the
// desktop entry the packages install, so the desktop shows the window with that
// entry's name and icon.
//
// DPI: the manifest declares per-monitor v2 awareness and Qt does the scaling.
// Geometry is given in logical units (a 1280 x 720 window at (10, 10) is
// 1920 x 1080 at (15, 15) on a 150 % monitor), and when the window moves to a
// monitor with another DPI Qt applies the rectangle the system suggests
// (WM_DPICHANGED); non-client scaling comes with per-monitor v2 itself.
class HostPlatformScope {
public:
    HostPlatformScope();
    ~HostPlatformScope();
    HostPlatformScope(const HostPlatformScope&) = delete;
    HostPlatformScope& operator=(const HostPlatformScope&) = delete;

private:
    std::unique_ptr<win32::ComApartment> m_com;
};

// Gives the window's title bar the system's light or dark look now (creating the
// native window if needed, so it never shows with the wrong bar) and again whenever
// the system theme or accent colour changes. Does nothing elsewhere.
void followSystemTitleBarTheme(QWidget& window);

}  // namespace zivora
