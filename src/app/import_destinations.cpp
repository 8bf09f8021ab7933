/*
 * Builds the two import screens, for products and for clients, over a worker import backend on the
 * application's database. Without services the destination's placeholder page stands in. The
 * import screen gets a session with the shell's role reader and a sync request, and a completion
 * callback that closes the screen on its navigation stack.
 */
#include "app/import_destinations.h"

#include "app/app_backend.h"
#include "app/app_services.h"
#include "app/destinations.h"
#include "app/placeholder_page.h"
#include "core/errors.h"
#include "core/logging.h"
#include "modules/import/import_screen.h"
#include "modules/import/worker_import_backend.h"
#include "services/sync_service.h"
#include "shared_ui/navigation_stack.h"

#include <QPointer>

namespace zivora {

namespace {

// Awaits a sync when online and only logs a failure, so a failed sync after an import leaves a
// warning and nothing more.
QCoro::Task<void> quietSync(SyncService* sync) {
    try {
        co_await sync->syncIfOnline();
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "quiet sync after an import failed:" << errorText(e);
    }
}

QWidget* importScreen(const ScreenContext& c, ImportKind kind, ShellDestination d) {
    if (!c.services) {
        const DestinationInfo& row = Destinations::info(d);
        return new PlaceholderPage(QString::fromUtf8(row.title), QString::fromLatin1(row.icon));
    }
    ShopSession session;
    if (HomeShellBackend* shell = c.shell) session.role = [shell] { return shell->getRole(); };
    SyncService* sync = &c.services->sync();
    // The returned task is dropped; the catch in quietSync keeps a sync failure from going any
    // further.
    session.requestSync = [sync] { (void)quietSync(sync); };
    // The completion callback is built before the screen exists, so it reads the screen through
    // this shared pointer, set right after construction; the QPointer reads null once the screen
    // is deleted, and a late callback then does nothing.
    auto holder = std::make_shared<QPointer<QWidget>>();
    // Done, the page closes and the list under it (told by the change notices) shows
    // what came in.
    auto* screen = new ImportScreen(
        std::make_shared<WorkerImportBackend>(c.services->database(), std::move(session)), kind,
        [holder] {
            if (QWidget* w = *holder)
                if (NavigationStack* stack = NavigationStack::of(w)) stack->close(w);
        },
        c.pushed);
    *holder = screen;
    return screen;
}

}  // namespace

QWidget* createImportProductsScreen(const ScreenContext& c) {
    return importScreen(c, ImportKind::products, ShellDestination::importProducts);
}

QWidget* createImportClientsScreen(const ScreenContext& c) {
    return importScreen(c, ImportKind::clients, ShellDestination::importClients);
}

}  // namespace zivora
