#pragma once

class QWidget;

namespace zivora {

struct ScreenContext;

// The shell's factories for the settings area and the pages it leads to.
QWidget* createSettingsScreen(const ScreenContext& context);
QWidget* createCompanyInfoScreen(const ScreenContext& context);
QWidget* createPrinterSettingsScreen(const ScreenContext& context);
QWidget* createBackupsScreen(const ScreenContext& context);

}  // namespace zivora
