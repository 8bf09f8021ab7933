/*
 * Reads the current user's light or dark app setting from the registry and gives it to the desktop
 * window manager as the title bar's dark-mode attribute. applySystemTitleBarTheme chains
 * systemTitleBarTheme and setTitleBarTheme. isThemeChangeMessage picks out the window messages
 * after which callers apply it again.
 */
#include "host/windows/title_bar_theme.h"

#include <dwmapi.h>

namespace zivora::win32 {

namespace {
// DWMWA_USE_IMMERSIVE_DARK_MODE; spelled out because older SDKs lack the name.
constexpr DWORD kImmersiveDarkModeAttribute = 20;
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kAppsUseLightTheme[] = L"AppsUseLightTheme";
constexpr wchar_t kImmersiveColorSet[] = L"ImmersiveColorSet";
}  // namespace

TitleBarTheme titleBarThemeFor(DWORD appsUseLightTheme) {
    return appsUseLightTheme == 0 ? TitleBarTheme::dark : TitleBarTheme::light;
}

std::optional<TitleBarTheme> systemTitleBarTheme() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme,
                                        RRF_RT_REG_DWORD, nullptr, &value, &size);
    // Any failure, including a missing key or a value that is not a DWORD, gives nothing rather
    // than a guess.
    if (status != ERROR_SUCCESS) return std::nullopt;
    return titleBarThemeFor(value);
}

bool setTitleBarTheme(HWND window, TitleBarTheme theme) {
    if (window == nullptr) return false;
    const BOOL dark = theme == TitleBarTheme::dark ? TRUE : FALSE;
    return SUCCEEDED(
        DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof(dark)));
}

bool applySystemTitleBarTheme(HWND window) {
    const std::optional<TitleBarTheme> theme = systemTitleBarTheme();
    if (!theme) return false;
    return setTitleBarTheme(window, *theme);
}

bool isThemeChangeMessage(UINT message, LPARAM lParam) {
    if (message == WM_DWMCOLORIZATIONCOLORCHANGED) return true;
    // A WM_SETTINGCHANGE with a zero lParam names no area to compare, so it is not taken as a
    // theme change.
    if (message != WM_SETTINGCHANGE || lParam == 0) return false;
    // The light/dark switch is announced as a change of the "ImmersiveColorSet" area.
    const auto* area = reinterpret_cast<const wchar_t*>(lParam);
    return lstrcmpiW(area, kImmersiveColorSet) == 0;
}

}  // namespace zivora::win32
