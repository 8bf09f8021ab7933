#pragma once

#include <memory>

namespace zivora {

class MainWindow;

// What the program does once the application object exists: platform services,
// SQLite, the theme and the window, shown as soon as its first frame is ready.
// nullptr when it cannot start (the user has been told why).
std::unique_ptr<MainWindow> openMainWindow();

}  // namespace zivora
