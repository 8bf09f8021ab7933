/*
 * Builds the settings screen and the pages it leads to. createSettingsScreen wires the screen's
 * links: navigation to company info and the printer, plus backups and the till options for roles
 * that may manage products. It also pushes announcements and past cash sessions on the navigation
 * stack found from the settings screen. The other creators build the real screen on the preference
 * or backup services, or return the destination's placeholder when there are no services. Backups
 * also fall back to the placeholder for roles that may not manage products.
 */
#include "app/settings_destinations.h"

#include "app/app_services.h"
#include "app/cash_till.h"
#include "app/destinations.h"
#include "app/placeholder_page.h"
#include "app/service_settings_backend.h"
#include "data/repositories/cash_session_repository.h"
#include "modules/caisse/cash_sessions_screen.h"
#include "modules/caisse/repository_cash_session_backend.h"
#include "modules/printer/printer_settings_screen.h"
#include "modules/settings/announcements_screen.h"
#include "modules/settings/backups_screen.h"
#include "modules/settings/company_info_screen.h"
#include "modules/settings/service_backups_backend.h"
#include "modules/settings/settings_screen.h"
#include "services/backup_service.h"
#include "services/read_worker.h"
#include "services/till_tables.h"
#include "shared_ui/navigation_stack.h"
#include "shared_ui/page_frame.h"

#include <QPointer>
#include <QToolButton>

#include <qcoro/qcorosignal.h>

namespace zivora {

namespace {

// Pushes the announcements over the stack that holds `from`; completes when closed.
QCoro::Task<void> showAnnouncements(QPointer<QWidget> from,
                                    std::shared_ptr<AnnouncementsBackend> backend) {
    // The settings page may be gone by the time the link runs; the QPointer then reads null.
    if (!from) co_return;
    NavigationStack* stack = NavigationStack::of(from);
    if (!stack) co_return;
    auto* page = new AnnouncementsScreen(std::move(backend));
    // The page's refresh button is placed in the frame's action area and shown there.
    PageFrame* frame = stack->push(page, QStringLiteral("Nouveautés"));
    frame->addAction(page->refreshButton());
    page->refreshButton()->show();
    // Completes on the frame's closed signal, so whoever awaits the link resumes only once the
    // announcements are closed.
    co_await qCoro(frame, &PageFrame::closed);
}

// Pushes the till's past sessions over the stack that holds `from`.
void showCashSessions(QPointer<QWidget> from, AppServices* services) {
    if (!from || !services) return;
    NavigationStack* stack = NavigationStack::of(from);
    if (!stack) return;
    stack->push(new CashSessionsScreen(std::make_shared<RepositoryCashSessionBackend>(
                    services->cashSessions(), services->closingReports())),
                QStringLiteral("Sessions de caisse"));
}

}  // namespace

namespace {
// The file is prepared on a worker the first time; the switch itself is one short write.
QCoro::Task<void> switchCashSessions(CashSessionRepository* till, AppDatabase* database, bool on) {
    // Turning on runs the check and the table preparation before the flag is written; turning off
    // writes the flag alone.
    if (on) {
        till->checkMaySwitchSessions();
        co_await installTillTables(*database);
    }
    till->setSessionsEnabled(on);
}
}  // namespace

QWidget* createSettingsScreen(const ScreenContext& c) {
    auto backend = std::make_shared<ServiceSettingsBackend>(c.services, c.shell);
    // Filled with the screen once it is built, so links made earlier reach the stack through it.
    // The QPointer reads null after the screen is deleted.
    auto holder = std::make_shared<QPointer<QWidget>>();
    ShellNavigator* navigator = c.navigator;
    SettingsScreen::Links links;
    if (navigator) {
        links.openCompanyInfo = [navigator] { navigator->navigate(ShellDestination::companyInfo); };
        links.openPrinter = [navigator] { navigator->navigate(ShellDestination::printerSettings); };
        // Other roles get no backups link, matching createBackupsScreen, which shows them the
        // placeholder.
        if (navigator->mayManageProducts())
            links.openBackups = [navigator] { navigator->navigate(ShellDestination::backups); };
    }
    // The link captures the same backend the settings screen uses, so the announcements page
    // shares it.
    links.openAnnouncements = [holder, backend]() -> QCoro::Task<void> {
        return showAnnouncements(*holder, backend);
    };
    if (AppServices* services = c.services) {
        CashSessionRepository* till = &services->cashSessions();
        // Without a navigator no role can be checked, so the till options stay off.
        const bool manager = navigator && navigator->mayManageProducts();
        if (manager) {
            links.cashSessionsEnabled = [till] { return till->sessionsEnabled(); };
            AppDatabase* database = &services->database();
            // The setter hands the switch task back for the screen to await.
            links.setCashSessionsEnabled = [till, database](bool on) {
                return switchCashSessions(till, database, on);
            };
            PreferenceStore* prefs = &services->preferences();
            links.tillName = [prefs] { return cashTillName(*prefs); };
            links.setTillName = [prefs](const QString& name) { setCashTillName(*prefs, name); };
        }
        // A cashier reads the sessions once the shop uses them.
        if (manager || till->sessionsEnabled())
            links.openCashSessions = [holder, services] { showCashSessions(*holder, services); };
    }
    auto* screen = new SettingsScreen(backend, std::move(links), c.onLoggedOut, c.pushed);
    *holder = screen;
    return screen;
}

// Without services (tests of the shell alone) the pages are placeholders.
static QWidget* placeholderFor(ShellDestination d) {
    const DestinationInfo& row = Destinations::info(d);
    return new PlaceholderPage(QString::fromUtf8(row.title), QString::fromLatin1(row.icon));
}

QWidget* createCompanyInfoScreen(const ScreenContext& c) {
    if (!c.services) return placeholderFor(ShellDestination::companyInfo);
    return new CompanyInfoScreen(
        std::make_shared<ServiceCompanyInfoBackend>(c.services->preferences()), c.pushed);
}

QWidget* createPrinterSettingsScreen(const ScreenContext& c) {
    if (!c.services) return placeholderFor(ShellDestination::printerSettings);
    return new PrinterSettingsScreen(
        std::make_shared<ServicePrinterSettingsBackend>(c.services->preferences()), c.pushed);
}

// Managers only, also when reached some other way than its tile.
QWidget* createBackupsScreen(const ScreenContext& c) {
    // Without a navigator there is no role check, and the real screen is built.
    if (!c.services || (c.navigator && !c.navigator->mayManageProducts()))
        return placeholderFor(ShellDestination::backups);
    return new BackupsScreen(
        std::make_shared<ServiceBackupsBackend>(c.services->backups(), c.services->reader()),
        c.pushed);
}

}  // namespace zivora
