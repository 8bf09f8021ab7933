// The shell at the window sizes shops have, over the real services: the screens
// take the window's layout class, not their own width (the window minus the
// sidebar), and a cashier can sell with the keyboard alone.
#include "app/app_services.h"
#include "app/destinations.h"
#include "app/fake_app_backend.h"
#include "app/home_menu_screen.h"
#include "app/home_overview.h"
#include "app/shell_navigation.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/sales_repository.h"
#include "modules/ventes/product_catalog_model.h"
#include "modules/ventes/sale_screen.h"
#include "services/printing/fake_print_dialog.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/window_layout.h"
#include "support/fake_connectivity.h"
#include "support/fake_secret_store.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zivora::testing {
namespace {

// Each test runs the real HomeMenuScreen over AppServices, offline, with a fake print dialog and
// three products in stock, inside a QMainWindow as the program uses.
class ShellLayoutTest : public EnvTest {
protected:
    void SetUp() override {
        net.kinds = {};  // offline: the sale is not sent anywhere
        AppServices::Options o;
        o.baseUrl = QStringLiteral("http://127.0.0.1:9");
        o.secrets = &secrets;
        o.connectivity = &net;
        o.printDialog = &printDialog;
        services = std::make_unique<AppServices>(o);
        // The second price, 450, times three units gives the 1350 total checked in the
        // keyboard-sale test.
        services->inventory().addOrIncreaseProduct(QStringLiteral("Riz 5 lb"), 350, 450, 40);
        services->inventory().addOrIncreaseProduct(QStringLiteral("Huile 1 L"), 280, 350, 24);
        services->inventory().addOrIncreaseProduct(QStringLiteral("Savon Lave"), 45, 65, 100);
    }

    // The shell in a main window of `size`, as the program shows it.
    HomeMenuScreen* open(QSize size) {
        // Replacing the window destroys the previous shell with it, so each call starts from a
        // fresh one.
        window = std::make_unique<QMainWindow>();
        auto* shell = new HomeMenuScreen(services.get(), backend, [] {});
        window->setCentralWidget(shell);
        window->resize(size);
        window->show();
        // Running events lets layout and resize handling settle before the caller measures
        // widgets.
        QCoreApplication::processEvents();
        return shell;
    }

    SaleScreen* showSale(HomeMenuScreen* shell) {
        // Switching to the new-sale area makes the sale screen the shell's current content.
        shell->setAreaIndex(Destinations::info(ShellDestination::newSale).area);
        QCoreApplication::processEvents();
        return qobject_cast<SaleScreen*>(shell->currentContent());
    }

    MemorySecretStore secrets;
    FakeConnectivity net;
    FakePrintDialog printDialog;
    std::unique_ptr<AppServices> services;
    std::shared_ptr<FakeAppBackend> backend = std::make_shared<FakeAppBackend>();
    std::unique_ptr<QMainWindow> window;
};

TEST_F(ShellLayoutTest, TheDesktopFormsShowAtTheWindowSizesShopsHave) {
    struct Case {
        QSize window;
        HomeMenuScreen::Mode mode;
        int statsColumns;
    };
    // The 1024-wide window gets the narrow sidebar and 3 stats columns; each wider size gets the
    // wide sidebar and 4.
    const Case cases[] = {
        {{1024, 600}, HomeMenuScreen::Mode::narrowSidebar, 3},
        {{1280, 720}, HomeMenuScreen::Mode::wideSidebar, 4},
        {{1366, 768}, HomeMenuScreen::Mode::wideSidebar, 4},
        {{1920, 1080}, HomeMenuScreen::Mode::wideSidebar, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width());
        HomeMenuScreen* shell = open(c.window);
        EXPECT_EQ(shell->mode(), c.mode);

        auto* overview = qobject_cast<HomeOverview*>(shell->currentContent());
        ASSERT_NE(overview, nullptr);
        EXPECT_TRUE(overview->isDesktopLayout());
        ASSERT_NE(overview->newSaleButton(), nullptr);
        EXPECT_EQ(overview->newSaleButton()->text(), QStringLiteral("Nouvelle vente"));
        EXPECT_EQ(overview->statsColumns(), c.statsColumns);

        SaleScreen* sale = showSale(shell);
        ASSERT_NE(sale, nullptr);
        // Beside the sidebar the screen is narrower than a desktop window...
        if (c.window.width() < 1300) {
            // Beside the sidebar, the sale screen is under 1024 wide at these sizes, yet it must
            // keep its desktop form because it follows the window's width.
            EXPECT_LT(sale->width(), 1024);
        }
        // ...and still the three panels of the point of sale.
        EXPECT_TRUE(sale->isDesktopLayout());
        // widthOf reports the window's width, not the sale screen's own, and the layout class is
        // chosen from it.
        EXPECT_EQ(WindowLayout::widthOf(sale), c.window.width());
        for (const char* panel : {"productsPanel", "cartPanel", "paymentPanel"}) {
            auto* w = sale->findChild<QWidget*>(QLatin1String(panel));
            ASSERT_NE(w, nullptr) << panel;
            EXPECT_TRUE(w->isVisible()) << panel;
        }
        auto* title = sale->findChild<QLabel*>(QStringLiteral("saleTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QStringLiteral("Point de vente"));
        // The desktop form has no separate add-product button.
        EXPECT_EQ(sale->findChild<QPushButton*>(QStringLiteral("addProductButton")), nullptr);
        // Closing the window between cases lets the next case open on a clean shell.
        window.reset();
    }
}

TEST_F(ShellLayoutTest, TheCartAndPaymentFitTheSaleScreenAtEveryWindowSize) {
    // A long product name pushes the cart line toward its widest, where the buttons are most
    // likely to be cut off.
    services->inventory().addOrIncreaseProduct(
        QStringLiteral("Huile de cuisine végétale bouteille familiale 3 litres"), 780, 950, 3);
    for (const QSize size :
         {QSize(1024, 600), QSize(1280, 720), QSize(1366, 768), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        HomeMenuScreen* shell = open(size);
        SaleScreen* sale = showSale(shell);
        ASSERT_NE(sale, nullptr);
        // One tile per catalog row: four products give four cart lines.
        for (int row = 0; row < sale->catalog()->rowCount(); ++row) sale->addTile(row);
        QCoreApplication::processEvents();
        // A second round of events lets the layout work queued by the first round finish before
        // measuring.
        QCoreApplication::processEvents();

        // Every line's buttons lie inside the cart's visible area: none cut off.
        auto* lines = sale->findChild<QWidget*>(QStringLiteral("cartLines"));
        ASSERT_NE(lines, nullptr);
        const QWidget* viewport = lines->parentWidget();
        const auto buttons = lines->findChildren<QWidget*>(QStringLiteral("cartDelete")) +
                             lines->findChildren<QWidget*>(QStringLiteral("cartPlus"));
        // Four lines with one delete and one plus button each gives eight.
        ASSERT_EQ(buttons.size(), 8);
        for (const QWidget* b : buttons) {
            // Each button's rectangle in viewport coordinates must lie wholly inside the viewport;
            // a line wider than the cart would push its buttons past the edge.
            const QRect inViewport(b->mapTo(viewport, QPoint(0, 0)), b->size());
            EXPECT_TRUE(viewport->rect().contains(inViewport))
                << b->objectName().toStdString() << " at " << inViewport.x() << " in "
                << viewport->width();
        }
        // The payment fields sit packed at the top of the panel, however tall.
        auto* panel = sale->findChild<QWidget*>(QStringLiteral("paymentPanel"));
        auto* lastField = sale->findChild<QWidget*>(QStringLiteral("cashReceivedField"));
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(lastField, nullptr);
        // Measured in panel coordinates, the bottom of the cash-received field must stay under 420
        // pixels even in the 1080-high window.
        const int bottom = lastField->mapTo(panel, QPoint(0, lastField->height())).y();
        EXPECT_LT(bottom, 420);
        window.reset();
    }
}

TEST_F(ShellLayoutTest, EverySidebarItemShowsOnTheSmallestLaptop) {
    for (const QSize size : {QSize(1024, 600), QSize(1280, 720)}) {
        SCOPED_TRACE(size.width());
        HomeMenuScreen* shell = open(size);
        ASSERT_NE(shell->sidebar(), nullptr);
        const auto& items = shell->sidebar()->items();
        ASSERT_FALSE(items.isEmpty());
        // Settings must be the last item, which at 600 pixels high is the one most likely to fall
        // off the bottom.
        EXPECT_EQ(items.back()->area(), Destinations::info(ShellDestination::settings).area);
        for (const SidebarItem* item : items) {
            // Each item must fit inside the rectangle of its grandparent widget.
            const QWidget* viewport = item->parentWidget()->parentWidget();
            const QRect inViewport(item->mapTo(viewport, QPoint(0, 0)), item->size());
            EXPECT_TRUE(viewport->rect().contains(inViewport))
                << item->label().toStdString() << " ends at " << inViewport.bottom() << " of "
                << viewport->height();
            // Items must also keep at least 34 pixels of height instead of shrinking to fit.
            EXPECT_GE(item->height(), 34);
        }
        window.reset();
    }
}

TEST_F(ShellLayoutTest, ShrinkingTheWindowToATabletGivesTheSaleScreenItsCardForm) {
    HomeMenuScreen* shell = open({1280, 720});
    SaleScreen* sale = showSale(shell);
    ASSERT_NE(sale, nullptr);
    ASSERT_TRUE(sale->isDesktopLayout());
    // The window crosses 1024 while the sale screen is hidden behind the overview.
    shell->setAreaIndex(0);
    // 900 is below the 1024 line, so the hidden sale screen must still switch to its card form.
    window->resize(900, 700);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sale->isDesktopLayout());
    // Growing back past 1024 gives the desktop form back.
    window->resize(1366, 768);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sale->isDesktopLayout());
}

TEST_F(ShellLayoutTest, AKeyboardOnlySaleInTheShellIsRecorded) {
    for (const QSize size : {QSize(1280, 720), QSize(1366, 768)}) {
        SCOPED_TRACE(size.width());
        // The count is taken first because sales recorded at the earlier window size stay in the
        // database.
        const size_t before = services->sales().listSales().size();
        HomeMenuScreen* shell = open(size);
        SaleScreen* sale = showSale(shell);
        ASSERT_NE(sale, nullptr);
        ASSERT_TRUE(sale->isDesktopLayout());
        // The window must be active for the search field to take focus.
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == sale->searchField(); }))
            << "the search field has no focus";

        // Search, Enter adds the first match; Enter twice more makes three units.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("riz"));
        EXPECT_EQ(sale->catalog()->rowCount(), 1);
        // The first Enter adds the only match and each later one adds another unit of it, which
        // makes 3.
        for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(sale->draft().items().size(), 1u);
        EXPECT_EQ(sale->draft().items()[0].quantity, 3);

        // Ctrl+Enter records it; the ticket is declined.
        Dialogs::setNextAnswer(QDialog::Rejected);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return services->sales().listSales().size() == before + 1; }));
        const Sale recorded = services->sales().listSales().front();
        // 3 units at 450 each.
        EXPECT_DOUBLE_EQ(recorded.total, 1350.0);
        EXPECT_TRUE(waitUntil([&] { return !sale->isSubmitting(); }));
        // Once the sale is recorded, the draft is emptied for the next one.
        EXPECT_TRUE(sale->draft().items().empty());
        window.reset();
    }
}

}  // namespace
}  // namespace zivora::testing
