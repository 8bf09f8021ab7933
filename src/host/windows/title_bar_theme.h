#pragma once

#include "host/windows/win32_api.h"

#include <optional>

namespace zivora::win32 {

enum class TitleBarTheme { light, dark };

// The system's "AppsUseLightTheme" setting turned into a title-bar theme: 0 asks
// for the dark bar, any other value for the light one.
TitleBarTheme titleBarThemeFor(DWORD appsUseLightTheme);

// Reads the current user's setting; nothing when it cannot be read (older systems,
// policies that remove the key).
std::optional<TitleBarTheme> systemTitleBarTheme();

// Asks the desktop window manager for the dark or light title bar of a top-level
// window. Returns whether the window manager accepted it.
bool setTitleBarTheme(HWND window, TitleBarTheme theme);

// Follows the system setting; when it cannot be read the window is left as it is.
// Returns whether a theme was applied.
bool applySystemTitleBarTheme(HWND window);

// Whether a window message says that the system theme or accent colour changed.
bool isThemeChangeMessage(UINT message, LPARAM lParam);

}  // namespace zivora::win32
