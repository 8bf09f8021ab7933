// Screenshot tour: seeds a demo shop in a temporary folder (no network) and
// renders the main screens at phone, tablet, desktop and wide widths to PNG, then
// the whole shell in a main window at the window sizes shops have.
//
//   zivora-screenshot-tour [output-folder]     (default: ./screenshots)

#include <QComboBox>
#include <QDebug>
#include <QListView>
#include "app/auth_bootstrapping_screen.h"
#include "app/company_blocked_screen.h"
#include "app/home_menu_screen.h"
#include "app/initial_data_sync_screen.h"
#include "app/screen_backends.h"
#include "app/service_backend.h"
#include "app/zivora_app.h"
#include "core/clock.h"
#include "core/errors.h"
#include "data/preferences/preference_store.h"
#include "data/repositories/inventory_repository.h"
#include "history_tour.h"
#include "import_tour.h"
#include "modules/auth/login_screen.h"
#include "modules/clients/client_debts_screen.h"
#include "modules/clients/clients_screen.h"
#include "modules/clients/repository_clients_backend.h"
#include "modules/fournisseurs/repository_suppliers_backend.h"
#include "modules/fournisseurs/supplier_debts_screen.h"
#include "modules/fournisseurs/supplier_purchase_screen.h"
#include "modules/fournisseurs/suppliers_screen.h"
#include "modules/import/import_screen.h"
#include "modules/printer/printer_settings_screen.h"
#include "modules/reports/analytics_view.h"
#include "modules/reports/sales_report_screen.h"
#include "modules/settings/announcements_screen.h"
#include "modules/settings/backups_screen.h"
#include "modules/settings/company_info_screen.h"
#include "modules/settings/image_picker.h"
#include "modules/settings/service_backups_backend.h"
#include "modules/settings/settings_screen.h"
#include "modules/stock/add_product_screen.h"
#include "modules/stock/product_delegates.h"
#include "modules/stock/product_list_screen.h"
#include "modules/stock/product_table_model.h"
#include "modules/ventes/print_ticket_dialog.h"
#include "modules/ventes/sale_dialogs.h"
#include "modules/ventes/sale_screen.h"
#include "services/backup_service.h"
#include "services/network_thermal_print_service.h"
#include "services/read_worker.h"
#include "settings_tour.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/navigation_stack.h"
#include "shared_ui/scan_listener.h"
#include "shared_ui/toggle_switch.h"
#include "shop_tour.h"
#include "till_tour.h"
#include "tour_backend.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace zivora;

namespace {

// One render size: the width drives the layout and appears in the file name, and the height is the
// widget's height at that width.
struct Width {
    int width;
    int height;
};

// 400 is a phone held upright; the others are tablet, desktop and wide desktop.
const Width kWidths[] = {{400, 860}, {800, 1000}, {1100, 720}, {1400, 720}};

// g_outDir is set in main before any shot. g_written counts the pictures saved successfully and
// decides the exit code.
QString g_outDir;
int g_written = 0;

// Lets layouts, timers and deferred deletions run for a moment.
void settle(int ms = 120) {
    // Runs a local event loop for ms milliseconds, then delivers pending DeferredDelete events by
    // hand, so objects that called deleteLater are gone before the next step.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An already finished task, for callbacks that must return one.
QCoro::Task<void> nothing() {
    co_return;
}

// The screen, with any open dialog drawn over a dimmed copy of it (dialogs are
// windows of their own, so the screen's picture alone would not show them).
QPixmap picture(QWidget* w) {
    // Each visible dialog dims the whole picture again with black at alpha 110 and is drawn
    // centred on top. done(-1) then closes it, so a dialog appears in one picture only, and
    // whatever awaits it resumes with -1.
    QPixmap pm = w->grab();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(top);
        if (!d || !d->isVisible()) continue;
        QPainter p(&pm);
        // The rectangle uses the pixmap's logical size, because on a high-DPI pixmap the painter
        // works in logical units.
        p.fillRect(QRect(QPoint(0, 0), pm.deviceIndependentSize().toSize()), QColor(0, 0, 0, 110));
        // adjustSize gives a dialog that has not been laid out yet its preferred size before it is
        // grabbed.
        d->adjustSize();
        const QPixmap dp = d->grab();
        const QSize ds = dp.deviceIndependentSize().toSize();
        // The dialog is centred on the widget's logical size. A dialog larger than the screen gets
        // a negative offset and is cut on both sides.
        p.drawPixmap((w->width() - ds.width()) / 2, (w->height() - ds.height()) / 2, dp);
        d->done(-1);
    }
    return pm;
}

// The 120 ms settle lets the last changes paint before the grab. The file is named
// <screen>_<width>.png and replaces any earlier file of that name.
bool save(QWidget* w, const QString& screen, int width) {
    settle();
    const QString path = g_outDir + QStringLiteral("/%1_%2.png").arg(screen).arg(width);
    const bool ok = picture(w).save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    // The bool adds 1 for a saved file and 0 for a failure.
    g_written += ok;
    return ok;
}

// make and prepare run once for each of the four widths, so every size starts from a fresh widget
// and no state carries from one size to the next.
void shoot(const QString& screen, const std::function<QWidget*()>& make,
           const std::function<void(QWidget*)>& prepare = {}) {
    for (const Width& w : kWidths) {
        QWidget* widget = make();
        // The attribute is cleared explicitly, so the widget is really shown and laid out, which
        // the offscreen platform still renders.
        widget->setAttribute(Qt::WA_DontShowOnScreen, false);
        widget->resize(w.width, w.height);
        widget->show();
        // The 60 ms settle lets the new screen load and lay out before prepare acts on it.
        settle(60);
        if (prepare) prepare(widget);
        // The result is only counted inside save, so a failed picture does not stop the tour.
        save(widget, screen, w.width);
        // A dialog a step opened is answered before its screen goes: the coroutine that
        // waits on it then ends instead of staying suspended for good.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                dialog->reject();
        // The settle before delete lets rejected dialogs resume their coroutines while the screen
        // still exists. The settle after lets the screen's deferred deletions run.
        settle(20);
        delete widget;
        settle(20);
    }
}

// The screens the shell shows as desktop areas, in the order a shop uses them.
struct ShellShot {
    const char* name;
    ShellDestination destination;
};
// Each destination is opened in turn in the same shell, so the sale cart filled at its turn stays
// in the shell for the later shots.
const ShellShot kShellShots[] = {
    {"overview", ShellDestination::homeOverview}, {"sale", ShellDestination::newSale},
    {"history", ShellDestination::salesHistory},  {"products", ShellDestination::productList},
    {"report", ShellDestination::salesReport},    {"analytics", ShellDestination::analytics},
    {"settings", ShellDestination::settings},
};
// Laptops and shop screens: small laptop, the product's own window, the common
// laptop, full HD.
const QSize kWindowSizes[] = {{1024, 600}, {1280, 720}, {1366, 768}, {1920, 1080}};

// The real shell over the demo shop's services, in a main window as the program
// shows it. `prepareSale` fills the sale screen's cart.
void shootShell(const std::function<void(QWidget*)>& prepareSale) {
    // One stack QMainWindow per size. Its shell runs over the tour services through a
    // ServiceBackend, not the TourBackend used by the single-screen home shots.
    for (const QSize size : kWindowSizes) {
        QMainWindow window;
        auto* shell = new HomeMenuScreen(&tour::services(),
                                         std::make_shared<ServiceBackend>(tour::services()), [] {});
        window.setCentralWidget(shell);
        window.resize(size);
        window.show();
        settle(200);
        for (const ShellShot& shot : kShellShots) {
            // Switching areas is the only way the shell changes screens here, using the area that
            // Destinations::info gives for the destination.
            shell->setAreaIndex(Destinations::info(shot.destination).area);
            settle(200);
            // The content of the sale area is passed on. fillCart casts it to a SaleScreen, so
            // this relies on that area showing the sale screen.
            if (shot.destination == ShellDestination::newSale) prepareSale(shell->currentContent());
            // The reports read on a worker thread: give them time to answer.
            settle(600);
            // Files are named shell_<name>_<width>x<height>.png, one per destination and window
            // size.
            const QString path = g_outDir + QStringLiteral("/shell_%1_%2x%3.png")
                                                .arg(QString::fromLatin1(shot.name))
                                                .arg(size.width())
                                                .arg(size.height());
            // The grab covers the whole main window, so dialogs are centred on the window rather
            // than on the shell.
            const bool ok = picture(&window).save(path);
            std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
            g_written += ok;
        }
        // takeCentralWidget releases ownership, so the shell is deleted and its deletions settle
        // while the window still exists. The window itself is destroyed at the end of the
        // iteration.
        delete window.takeCentralWidget();
        settle(20);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is forced only when the caller has not chosen one, so an explicit
    // platform lets the tour run on screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The temporary folder and everything the tour writes into it are removed when main returns.
    // If it cannot be created, the tour exits with 1 before doing anything.
    QTemporaryDir temp;
    if (!temp.isValid()) return 1;
    // Everything the tour writes stays in the temporary folder.
    qputenv("ZIVORA_APP_DATA_DIR", (temp.path() + QStringLiteral("/appdata")).toUtf8());
    // Both variables are set, and their folders created, before QApplication and before any store
    // or service is built, so every file the product writes lands in the temporary folder.
    qputenv("ZIVORA_DOCUMENTS_DIR", (temp.path() + QStringLiteral("/documents")).toUtf8());
    QDir(temp.path()).mkpath(QStringLiteral("appdata"));
    QDir(temp.path()).mkpath(QStringLiteral("documents"));

    // QApplication is built after the environment is set, so the platform choice takes effect.
    QApplication app(argc, argv);
    ZivoraApp::installTheme(app);
    ZivoraApp::installQtTranslations(app);
    // A relative output folder is resolved against the working directory. The default is
    // ./screenshots.
    g_outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_outDir);

    // The data is seeded in stages: this call, then the shop, history and till seedings further
    // down. Each shot sees only what was seeded before it.
    tour::seedDemoData();
    auto backend = std::make_shared<tour::TourBackend>();

    shoot(QStringLiteral("opening"), [] { return new AuthBootstrappingScreen; });
    shoot(QStringLiteral("opening_preparing"), [] {
        auto* screen = new AuthBootstrappingScreen;
        // The long preparation state is shown first, then progress at 42 percent with its step and
        // remaining-time texts.
        screen->showLongPreparation();
        screen->showPreparation(
            0.42, QStringLiteral("Étape 19 sur 22 : Calcul des totaux des ventes par jour"),
            QStringLiteral("Environ 2 min restantes"));
        return screen;
    });
    shoot(QStringLiteral("opening_damaged_file"), [] {
        auto* screen = new AuthBootstrappingScreen;
        // A damaged file with a backup date, followed by the same screen with no backup.
        screen->showDamagedFile(QDateTime(QDate(2026, 12, 12), QTime(18, 40)));
        return screen;
    });
    shoot(QStringLiteral("opening_damaged_file_no_backup"), [] {
        auto* screen = new AuthBootstrappingScreen;
        screen->showDamagedFile(std::nullopt);
        return screen;
    });
    shoot(QStringLiteral("first_sync"), [] { return new InitialDataSyncScreen; });
    shoot(QStringLiteral("blocked"), [] {
        // The retry callback returns an already finished task, so pressing it does nothing.
        return new CompanyBlockedScreen(
            QStringLiteral("Abonnement expiré depuis le 01/03. Contactez le support ZivoraPoS."),
            [] { return nothing(); });
    });
    // The login shots share one TourBackend. Their submit tasks are dropped and resolve on the
    // event loop while the shot settles.
    shoot(QStringLiteral("login"), [backend] { return new LoginScreen(backend, [] {}); });
    shoot(
        QStringLiteral("login_errors"), [backend] { return new LoginScreen(backend, [] {}); },
        [](QWidget* w) {
            auto* login = static_cast<LoginScreen*>(w);
            // An identifier made only of spaces, submitted to show the form's validation.
            login->identifierField()->setText(QStringLiteral("   "));
            (void)login->_submit();
        });
    shoot(
        QStringLiteral("login_failure"), [backend] { return new LoginScreen(backend, [] {}); },
        [](QWidget* w) {
            auto* login = static_cast<LoginScreen*>(w);
            // The screen shows whatever the tour backend answers to these credentials.
            login->identifierField()->setText(QStringLiteral("caisse@bonprix.ht"));
            login->passwordField()->setText(QStringLiteral("motdepasse"));
            (void)login->_submit();
        });
    shoot(QStringLiteral("home"),
          [backend] { return new HomeMenuScreen(&tour::services(), backend, [] {}); });
    shoot(
        QStringLiteral("home_pushed_page"),
        [backend] { return new HomeMenuScreen(&tour::services(), backend, [] {}); },
        [](QWidget* w) {
            // _open pushes the product list onto the shell's own stack, showing a page over the
            // home menu.
            auto* shell = static_cast<HomeMenuScreen*>(w);
            (void)shell->_open(ShellDestination::productList);
        });

    // Settings, company information, printer and announcements.
    auto settings = std::make_shared<tour::TourSettingsBackend>();
    // Every settings shot shares one settings backend, so flags set in a prepare step (online,
    // syncFails) carry into later shots until they are reset at 800 and 814.
    const auto makeSettings = [settings] { return new SettingsScreen(settings, {}, [] {}); };
    shoot(QStringLiteral("settings"), makeSettings);
    shoot(QStringLiteral("settings_after_export"), makeSettings, [](QWidget* w) {
        (void)static_cast<SettingsScreen*>(w)->_export(SettingsTexts::Export::excel);
    });
    // Two logout shots, one with the backend online and one offline. prepare sets the flag again
    // at each of the four widths.
    for (const bool online : {true, false}) {
        shoot(online ? QStringLiteral("settings_logout_online")
                     : QStringLiteral("settings_logout_offline"),
              makeSettings, [settings, online](QWidget* w) {
                  settings->online = online;
                  (void)static_cast<SettingsScreen*>(w)->_logout();
              });
    }
    // The last loop pass left the backend offline, so it is put back online for the shots that
    // follow.
    settings->online = true;
    shoot(QStringLiteral("settings_pushed"), [settings] {
        // A placeholder root with the settings screen pushed on top. Here the settings screen gets
        // a fourth constructor argument, true, that the other settings shots leave out.
        auto* stack = new NavigationStack(new QWidget);
        stack->push(new SettingsScreen(
                        settings, {}, [] {}, true),
                    QStringLiteral("Paramètres"));
        return stack;
    });
    shoot(QStringLiteral("settings_sync_before_logout_failed"), makeSettings,
          [settings](QWidget* w) {
              // The sync is made to fail, and 2 is set through Dialogs::setNextAnswer before
              // logout starts.
              settings->syncFails = true;
              Dialogs::setNextAnswer(2);
              (void)static_cast<SettingsScreen*>(w)->_logout();
          });
    // syncFails is cleared so later settings shots sync normally.
    settings->syncFails = false;
    shoot(QStringLiteral("announcements"),
          [settings] { return new AnnouncementsScreen(settings); });

    // A backup is made first, so the backups screen has an entry. If it fails, only a warning is
    // printed and the shot is taken anyway.
    try {
        QCoro::waitFor(tour::services().backups().backupNow());
    } catch (const std::exception& e) {
        qWarning().noquote() << "the tour's backup failed:" << errorText(e);
    }
    shoot(QStringLiteral("backups"), [] {
        return new BackupsScreen(std::make_shared<ServiceBackupsBackend>(
            tour::services().backups(), tour::services().reader()));
    });

    // This store is shared by the company, printer and print-service steps below. The lambdas
    // capture it by reference, which is safe because it lives until main returns.
    PreferenceStore preferences;  // the tour's folder, as the application's would be
    const QString logo = QDir(temp.path()).filePath(QStringLiteral("logo_boutik.png"));
    tour::writeDemoLogo(logo);
    shoot(
        QStringLiteral("company_info"),
        [&preferences] {
            return new CompanyInfoScreen(std::make_shared<ServiceCompanyInfoBackend>(preferences));
        },
        [logo](QWidget* w) {
            auto* s = static_cast<CompanyInfoScreen*>(w);
            s->phoneField()->setText(QStringLiteral("+509 37 12 34 56"));
            s->addressField()->setPlainText(QStringLiteral("12, rue du Commerce\nJacmel"));
            // The logo path is set through ImagePicker::setNextAnswer before _pickLogo runs, so
            // the picker does not need a user.
            ImagePicker::setNextAnswer(logo);
            (void)s->_pickLogo();
        });

    // The network printer is saved, and waitFor blocks until it is, before the settings screen is
    // built, so the screen reads a configured printer.
    QCoro::waitFor(NetworkThermalPrintService(preferences)
                       .saveNetworkPrinter(QStringLiteral("192.168.1.50"), 9100));
    shoot(QStringLiteral("printer_settings"), [&preferences] {
        return new PrinterSettingsScreen(
            std::make_shared<ServicePrinterSettingsBackend>(preferences));
    });
    // The cash drawer switched on, scrolled into view where the column is long.
    QCoro::waitFor(
        NetworkThermalPrintService(preferences).saveCashDrawer({.enabled = true, .pin = 2}));
    shoot(
        QStringLiteral("printer_settings_drawer"),
        [&preferences] {
            return new PrinterSettingsScreen(
                std::make_shared<ServicePrinterSettingsBackend>(preferences));
        },
        [](QWidget* w) {
            // findChild takes the first scroll area. Where the screen has none, nothing scrolls.
            // ensureWidgetVisible keeps a 24-pixel margin above and below the button.
            auto* s = static_cast<PrinterSettingsScreen*>(w);
            if (auto* scroll = s->findChild<QScrollArea*>())
                scroll->ensureWidgetVisible(s->drawerTestButton(), 0, 24);
            settle(30);
        });
    // The drawer settings go back to their default so later shots do not show a drawer.
    QCoro::waitFor(NetworkThermalPrintService(preferences).saveCashDrawer({}));

    // Selling.
    shoot(QStringLiteral("shortcuts"), [backend] {
        auto* shell = new HomeMenuScreen(&tour::services(), backend, [] {});
        // The tab index is set before the area index.
        shell->setTabIndex(2);
        shell->setAreaIndex(0);
        return shell;
    });
    // Every sale shot gets a new sale screen over the tour services.
    auto saleScreen = [] {
        return new SaleScreen(std::make_shared<ServicesSaleBackend>(tour::services()), true, [] {});
    };
    // Adds the tiles of rows 0, 0, 2 and 3, so the first product is added twice, then switches to
    // mixed payment. Amounts are typed only when exactly two amount fields appear.
    auto fillCart = [](QWidget* w) {
        auto* sale = static_cast<SaleScreen*>(w);
        for (int row : {0, 0, 2, 3}) sale->addTile(row);
        sale->mixedSwitch()->click();
        settle(30);
        const auto fields = sale->paymentAmountFields();
        if (fields.size() == 2) {
            // Typed as the cashier would: whole gourdes in cash, the exact rest (with
            // its centimes, the total may have some) on the second line.
            const double total = sale->draft().total();
            // For example, a total of 1537.50 gives cash floor(922.5) = 922. The rest "615.50"
            // loses its trailing 0 and becomes "615,5". A total of 1500 gives 900 and "600".
            const double cash = std::floor(total * 0.6);
            QString rest = QString::number(total - cash, 'f', 2);
            if (rest.endsWith(QLatin1String(".00"))) rest.chop(3);
            if (rest.contains(QLatin1Char('.')) && rest.endsWith(QLatin1Char('0'))) rest.chop(1);
            // A decimal comma, as the tour types every amount, e.g. "12,5".
            rest.replace(QLatin1Char('.'), QLatin1Char(','));
            for (int i = 0; i < 2; ++i) {
                // Focusing and selecting all makes keyClicks replace the field's existing text
                // instead of appending to it.
                fields[i]->setFocus();
                fields[i]->selectAll();
                QTest::keyClicks(fields[i], i == 0 ? QString::number(cash, 'f', 0) : rest);
            }
        }
    };
    shoot(QStringLiteral("sale"), saleScreen, fillCart);
    // The same screen with no prepare step, showing the empty cart.
    shoot(QStringLiteral("sale_empty_cart"), saleScreen);
    // Barcodes: a scan adds its product; an unknown code is said.
    shoot(QStringLiteral("sale_scan"), saleScreen, [](QWidget* w) {
        auto* sale = static_cast<SaleScreen*>(w);
        // The same code is scanned twice.
        sale->addScannedCode(QStringLiteral("4006381333931"));
        sale->addScannedCode(QStringLiteral("4006381333931"));
    });
    shoot(QStringLiteral("sale_scan_unknown"), saleScreen, [](QWidget* w) {
        static_cast<SaleScreen*>(w)->addScannedCode(QStringLiteral("9780201379624"));
    });
    // A credit sale past the client's limit, as a manager is warned of it.
    shoot(QStringLiteral("sale_credit_limit"), saleScreen, [](QWidget* w) {
        auto* sale = static_cast<SaleScreen*>(w);
        // Three scans of one product, then the second sale type. activated is emitted by hand
        // because setCurrentIndex alone does not emit it, and the screen reacts to activated.
        for (int i = 0; i < 3; ++i) sale->addScannedCode(QStringLiteral("4006381333931"));
        sale->saleTypeBox()->setCurrentIndex(1);
        Q_EMIT sale->saleTypeBox()->activated(1);
        settle(30);
        if (QComboBox* clients = sale->clientBox()) {
            // If no client name starts with the text, findText gives -1 and the selection is
            // cleared.
            const int jean =
                clients->findText(QStringLiteral("Jean Baptiste"), Qt::MatchStartsWith);
            clients->setCurrentIndex(jean);
            Q_EMIT clients->activated(jean);
        }
        (void)sale->_submit();
    });
    shoot(QStringLiteral("sale_quantity_dialog"), saleScreen, [](QWidget* w) {
        // The dialog is parented to the screen, deletes itself on close and opens without
        // blocking, so picture can draw it and then close it.
        auto* d = new QuantityDialog(QStringLiteral("Riz 5 lb"), w);
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->discountField()->setText(QStringLiteral("25"));
        d->open();
    });
    shoot(QStringLiteral("sale_product_dialog"), saleScreen, [](QWidget* w) {
        auto* sale = static_cast<SaleScreen*>(w);
        auto* d = new ProductSearchDialog(sale->draft().products(), w);
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->open();
    });
    struct Phase {
        const char* name;
        bool network;
        int outcome;  // 0 ask, 1 printing, 2 success, 3 error
    };
    // Only the first phase uses the system dialog. The others name the network channel.
    const Phase phases[] = {{"print_ask_pdf", false, 0},
                            {"print_ask_network", true, 0},
                            {"print_printing", true, 1},
                            {"print_success", true, 2},
                            {"print_error", true, 3}};
    for (const Phase& phase : phases) {
        shoot(QString::fromLatin1(phase.name), saleScreen, [phase](QWidget* w) {
            PrintTicketDialog::Inputs in;
            in.usesSystemDialog = !phase.network;
            in.canPrint = true;
            in.channelLabel = QStringLiteral("Réseau (192.168.1.50:9100)");
            const int outcome = phase.outcome;
            // Outcome 1 waits on a 60-second timer, so the dialog is still printing when it is
            // photographed. Outcome 3 throws at once and outcome 2 ends at once.
            in.onPrint = [outcome]() -> QCoro::Task<void> {
                if (outcome == 1) {
                    QTimer t;
                    t.setSingleShot(true);
                    t.start(60000);
                    co_await t;
                }
                if (outcome == 3)
                    throw AppException(QStringLiteral(
                        "Impossible de joindre l’imprimante réseau (192.168.1.50:9100)."));
            };
            auto* d = new PrintTicketDialog(std::move(in), w);
            d->setAttribute(Qt::WA_DeleteOnClose);
            d->open();
            // Printing starts only for outcomes 1 to 3. Outcome 0 leaves the dialog at its first
            // question.
            if (outcome > 0) (void)d->_startPrint();
        });
    }
    // Product, client and supplier screens, as a manager sees them.
    tour::seedShopDemo();
    // Each call builds a new backend over the shop repositories and the manager session.
    const auto stock = [] {
        return std::make_shared<RepositoryStockBackend>(tour::shopInventory(),
                                                        tour::managerSession());
    };
    const auto clientsBackend = [] {
        return std::make_shared<RepositoryClientsBackend>(tour::shopClients(),
                                                          tour::managerSession());
    };
    const auto suppliersBackend = [] {
        return std::make_shared<RepositorySuppliersBackend>(
            tour::shopSuppliers(), tour::shopInventory(), tour::managerSession());
    };
    const auto productList = [stock] {
        return new ProductListScreen(
            stock(), [] {}, false);
    };
    // Returns the first product, in listProducts order, whose name starts with the prefix. If none
    // matches, it returns a default Product.
    const auto productNamed = [](const QString& prefix) {
        for (const Product& p : tour::shopInventory().listProducts())
            if (p.nom.startsWith(prefix)) return p;
        return Product();
    };
    shoot(QStringLiteral("products"), productList);
    shoot(QStringLiteral("products_search"), productList, [](QWidget* w) {
        static_cast<ProductListScreen*>(w)->searchField()->setText(QStringLiteral("lait"));
    });
    shoot(QStringLiteral("products_expanded"), productList, [](QWidget* w) {
        auto* s = static_cast<ProductListScreen*>(w);
        // The expanded row exists only in the list layout. Where the screen shows a table, nothing
        // changes and the picture matches the products shot.
        if (s->showsTable()) return;
        // The first listed product is toggled, then doItemsLayout re-lays the rows so the new row
        // height shows in the picture.
        s->rowDelegate()->toggle(s->listed()->productAt(0).id);
        s->rows()->doItemsLayout();
    });
    shoot(QStringLiteral("product_edit"), productList, [productNamed](QWidget* w) {
        (void)static_cast<ProductListScreen*>(w)->_openEditProductDialog(
            productNamed(QStringLiteral("Lait")));
    });
    shoot(QStringLiteral("product_stock_out"), productList, [productNamed](QWidget* w) {
        (void)static_cast<ProductListScreen*>(w)->_openAdjustStockDialog(
            productNamed(QStringLiteral("Huile de cuisine")), false);
    });
    const auto addProduct = [stock] { return new AddProductScreen(stock(), [] {}); };
    shoot(QStringLiteral("add_product"), addProduct);
    shoot(QStringLiteral("add_product_scanned"), addProduct, [](QWidget* w) {
        auto* s = static_cast<AddProductScreen*>(w);
        s->field(AddProductForm::fName)->setText(QStringLiteral("Café Rebo 250 g"));
        // The scanned signal is emitted directly, as if the scanner had read the code.
        Q_EMIT s->scanner()->scanned(QStringLiteral("5901234123450"));
    });
    shoot(QStringLiteral("add_product_errors"), addProduct, [](QWidget* w) {
        auto* s = static_cast<AddProductScreen*>(w);
        // Quantity 0 and a comma price are entered, and the form is then saved, so it shows
        // whatever these values make it report.
        s->field(AddProductForm::fQuantity)->setText(QStringLiteral("0"));
        s->field(AddProductForm::fPrixPar3)->setText(QStringLiteral("12,5"));
        (void)s->_save();
    });
    shoot(QStringLiteral("clients"),
          [clientsBackend] { return new ClientsScreen(clientsBackend(), false); });
    // The import of a catalogue: the start, the preview with its matched columns,
    // the check with a refused row and an update.
    const QString importFile = tour::writeImportDemoFile(temp.path());
    // Each call gets a new import backend, all over the same static connection.
    const auto importScreen = [] {
        return new ImportScreen(
            tour::importBackend(), ImportKind::products, [] {}, false);
    };
    // Polls every 20 ms, up to 300 times, which is about six seconds of settling. If the state is
    // never reached, it gives up silently and the shot is taken anyway.
    const auto waitFor = [](ImportScreen* s, ImportScreen::State state) {
        for (int i = 0; i < 300 && s->state() != state; ++i) settle(20);
    };
    shoot(QStringLiteral("import_products"), importScreen);
    shoot(QStringLiteral("import_products_preview"), importScreen,
          [importFile, waitFor](QWidget* w) {
              auto* s = static_cast<ImportScreen*>(w);
              (void)s->_openFile(importFile, QString());
              waitFor(s, ImportScreen::State::preview);
          });
    shoot(QStringLiteral("import_products_report"), importScreen,
          [importFile, waitFor](QWidget* w) {
              auto* s = static_cast<ImportScreen*>(w);
              (void)s->_openFile(importFile, QString());
              // Each width starts a fresh screen, so the report shot opens the file and waits for
              // the preview again before it checks.
              waitFor(s, ImportScreen::State::preview);
              (void)s->_checkFile();
              waitFor(s, ImportScreen::State::report);
          });
    shoot(
        QStringLiteral("client_credit_limit"),
        [clientsBackend] { return new ClientsScreen(clientsBackend(), false); },
        [](QWidget* w) {
            // The settle lets the client list load before the credit limit of row 0 is edited.
            settle(40);
            (void)static_cast<ClientsScreen*>(w)->editCreditLimit(0);
        });
    const auto clientDebts = [clientsBackend] {
        return new ClientDebtsScreen(clientsBackend(), false);
    };
    shoot(QStringLiteral("client_debts"), clientDebts);
    shoot(QStringLiteral("client_debt_pay"), clientDebts, [](QWidget* w) {
        (void)static_cast<ClientDebtsScreen*>(w)->_payDebt(QStringLiteral("tour-d1"));
        settle(40);
        // The pay dialog is a window of its own, so its amount field is looked up by object name
        // in every top-level widget.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* f = top->findChild<QLineEdit*>(QStringLiteral("amountField")))
                f->setText(QStringLiteral("12,5"));
    });
    shoot(QStringLiteral("suppliers"),
          [suppliersBackend] { return new SuppliersScreen(suppliersBackend(), false); });
    shoot(
        QStringLiteral("supplier_debts"),
        [suppliersBackend] { return new SupplierDebtsScreen(suppliersBackend(), false); },
        [](QWidget* w) {
            auto* s = static_cast<SupplierDebtsScreen*>(w);
            // The first supplier and the fields are filled in without saving, so the form shows
            // entered values.
            s->supplierChoice()->setCurrentIndex(0);
            s->descriptionField()->setText(QStringLiteral("Sacs de riz"));
            s->amountField()->setText(QStringLiteral("12,5"));
        });
    const auto purchase = [suppliersBackend] {
        return new SupplierPurchaseScreen(suppliersBackend(), {}, false);
    };
    shoot(QStringLiteral("supplier_purchase"), purchase, [](QWidget* w) {
        auto* s = static_cast<SupplierPurchaseScreen*>(w);
        s->supplierChoice()->setCurrentIndex(0);
        s->typeChoice()->setCurrentIndex(1);
        // Lines are added only when the screen has at least two products. Otherwise the purchase
        // stays empty.
        if (s->products().size() >= 2) {
            s->addLine(s->products()[0], 12);
            s->addLine(s->products()[1], 3);
        }
    });
    shoot(QStringLiteral("supplier_purchase_product_dialog"), purchase,
          [](QWidget* w) { (void)static_cast<SupplierPurchaseScreen*>(w)->_addProductLine(); });
    // Looking back: history with its details and refund, report, analytics.
    tour::seedSalesHistoryDemo();
    shoot(QStringLiteral("sales_history"), [] { return tour::makeSalesHistoryScreen(); });
    shoot(
        QStringLiteral("sales_history_details"), [] { return tour::makeSalesHistoryScreen(); },
        [](QWidget* w) { tour::openHistoryDetails(w); });
    shoot(
        QStringLiteral("sales_history_refund"), [] { return tour::makeSalesHistoryScreen(); },
        [](QWidget* w) { tour::openRefundConfirmation(w); });
    shoot(QStringLiteral("sales_report"), [] { return tour::makeSalesReportScreen(); });
    shoot(
        QStringLiteral("sales_report_30_days"), [] { return tour::makeSalesReportScreen(); },
        [](QWidget* w) {
            // Clicking the chip triggers the screen's own preset handling, as a user's click
            // would.
            static_cast<SalesReportScreen*>(w)->presetChip(ReportPreset::last30Days)->click();
        });
    shoot(QStringLiteral("analytics"), [] { return tour::makeAnalyticsView(); });
    shoot(
        QStringLiteral("analytics_filters"), [] { return tour::makeAnalyticsView(); },
        [](QWidget* w) {
            auto* view = static_cast<AnalyticsView*>(w);
            // The filters are opened first, then the 90-day period chip is clicked.
            view->_toggleFilters();
            view->periodChip(90)->click();
        });

    // The till, for a shop that uses cash sessions.
    tour::seedTillDemo();
    shoot(QStringLiteral("till_opening"), [] { return tour::makeTillSaleScreen(false); });
    shoot(QStringLiteral("till_open_banner"), [] { return tour::makeTillSaleScreen(true); });
    shoot(
        QStringLiteral("till_cash_out"), [] { return tour::makeTillSaleScreen(true); },
        [](QWidget* w) { tour::openCashOutDialog(w); });
    shoot(
        QStringLiteral("till_closing"), [] { return tour::makeTillSaleScreen(true); },
        [](QWidget* w) { tour::openClosingDialog(w); });
    shoot(
        QStringLiteral("till_report"), [] { return tour::makeTillSaleScreen(true); },
        [](QWidget* w) { tour::openClosedReport(w); });
    shoot(QStringLiteral("till_sessions"), [] { return tour::makeCashSessionsScreen(); });

    // The whole shell, as a shop sees it after logging in.
    shootShell(fillCart);

    // shootShell ran last, after every seeding. The exit code is 1 only when no picture was
    // written at all, so single failures show in the FAILED lines alone.
    std::printf("%d screenshots in %s\n", g_written, qPrintable(QDir(g_outDir).absolutePath()));
    return g_written > 0 ? 0 : 1;
}
