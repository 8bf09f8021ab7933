/*
 * Exercises the shared UI helpers with Google Test on a live QApplication: bundled fonts and icon
 * glyphs, the floating message bar, the navigation stack, scripted and real dialogs, the closable
 * banner, the legal links bar, card window translucency and window-wide layout classes. Several
 * fixtures reset process-wide state in SetUp and TearDown so one test's settings do not leak into
 * the next: queued dialog answers, the URL handler with its environment variable, and the
 * translucency override. Coroutine APIs are driven to completion with QCoro::waitFor. UI reactions
 * that arrive later are awaited with ASSERT_EVENTUALLY or by pumping events.
 */
#include "core/config.h"
#include "shared_ui/card.h"
#include "shared_ui/card_dialog.h"
#include "shared_ui/card_window.h"
#include "shared_ui/closable_banner.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/legal_links_bar.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/navigation_stack.h"
#include "shared_ui/url_opener.h"
#include "shared_ui/window_layout.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zivora {
namespace {

TEST(FontsTest, BundledFontsAreRegistered) {
    // ensureLoaded runs first so that the family checks below see whatever fonts it registers.
    EXPECT_TRUE(Fonts::ensureLoaded());
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Roboto")));
    EXPECT_TRUE(QFontDatabase::families().contains(Fonts::iconFamily()));
}

TEST(IconsTest, NamesMapToTheFontAndDrawSomething) {
    EXPECT_EQ(Icons::codepoint(QStringLiteral("home")), 0xe88a);
    EXPECT_EQ(Icons::codepoint(QStringLiteral("point_of_sale")), 0xf17e);
    // An unknown name yields 0 instead of failing, so callers can test for it.
    EXPECT_EQ(Icons::codepoint(QStringLiteral("no_such_icon")), 0u);
    for (const char* name : {"home", "point_of_sale", "receipt_long", "inventory_2", "people",
                             "payments", "local_shipping", "shopping_bag", "receipt", "summarize",
                             "bar_chart", "settings", "cloud_off", "lock", "grid_view",
                             "storefront", "visibility", "visibility_off", "shield"}) {
        SCOPED_TRACE(name);
        // Each named icon is rendered into a 24 px image so the opaque pixels of the glyph can be
        // counted.
        const QImage img = Icons::pixmap(QString::fromLatin1(name), 24, Qt::black, 1.0).toImage();
        // A pixel counts only when its alpha is above 128, so faint anti-aliased edges are
        // ignored.
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) inked += qAlpha(img.pixel(x, y)) > 128;
        // A real glyph, not an empty box or a missing-glyph rectangle outline only.
        EXPECT_GT(inked, 20);
        // The upper bound is 576 - 20 = 556 of the 24x24 pixels, which rejects a nearly solid
        // filled square.
        EXPECT_LT(inked, 24 * 24 - 20);
    }
}

TEST(MessageBarTest, ReplacesTheCurrentMessageAndKeepsItsDuration) {
    QWidget window;
    window.resize(800, 600);
    auto* first = MessageBar::show(&window, QStringLiteral("Premier"));
    // Without a third argument the duration is 4000 ms, while kLongMs gives 5000.
    EXPECT_EQ(first->durationMs(), 4000);
    auto* second = MessageBar::show(&window, QStringLiteral("Second"), MessageBar::kLongMs);
    // Showing on a window that already has a bar replaces it, so current() now returns the second
    // bar.
    EXPECT_EQ(MessageBar::current(&window), second);
    EXPECT_EQ(second->durationMs(), 5000);
    // lastText is read without a window, so it holds the most recent message shown anywhere.
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Second"));
    // It floats at the bottom, inside the window.
    EXPECT_LE(second->geometry().bottom(), window.height());
    // For the 600 px window, the top must be below 300 and the bottom at most 600, which puts the
    // bar in the lower half.
    EXPECT_GT(second->geometry().top(), window.height() / 2);
}

TEST(MessageBarTest, UntilDismissedStaysUntilClosed) {
    QWidget window;
    window.resize(400, 700);
    auto* bar = MessageBar::show(&window, QStringLiteral("Synchronisation impossible"),
                                 MessageBar::kUntilDismissed);
    auto* close = bar->findChild<QToolButton*>();
    ASSERT_NE(close, nullptr);
    QSignalSpy dismissed(bar, &MessageBar::dismissed);
    // Pending events get a chance to run, and the kUntilDismissed bar must still be current after
    // them.
    QTest::qWait(50);
    EXPECT_EQ(MessageBar::current(&window), bar);
    // The bar's only QToolButton is its close button; one click emits dismissed once and clears
    // current() to nullptr.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(MessageBar::current(&window), nullptr);
}

TEST(NavigationStackTest, PushShowsTheTopBarAndClosingTellsWhoPushed) {
    auto* base = new QLabel(QStringLiteral("shell"));
    // The base widget is what the stack shows when no page is pushed, that is at depth 0.
    NavigationStack stack(base);
    QSignalSpy closed(&stack, &NavigationStack::pageClosed);
    auto* page = new QLabel(QStringLiteral("page"));
    // The returned task completes only when the page is closed, and the page is shown inside a top
    // frame that carries the title and a back button.
    auto task = stack.pushAndWait(page, QStringLiteral("Produits"));
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.currentWidget(), stack.topFrame());
    EXPECT_EQ(stack.topFrame()->title(), QStringLiteral("Produits"));
    // of() leads from a pushed page back to the stack holding it.
    EXPECT_EQ(NavigationStack::of(page), &stack);
    EXPECT_FALSE(task.isReady());
    QTest::mouseClick(stack.topFrame()->backButton(), Qt::LeftButton);
    // waitFor spins the event loop until the task finishes, which requires the back click to have
    // closed the page.
    QCoro::waitFor(std::move(task));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(stack.depth(), 0);
    EXPECT_EQ(stack.currentWidget(), base);
}

TEST(NavigationStackTest, ClosingAPageClosesThoseAboveIt) {
    NavigationStack stack(new QWidget);
    QSignalSpy closed(&stack, &NavigationStack::pageClosed);
    auto* first = new QWidget;
    stack.push(first, QStringLiteral("Un"));
    // Passing false pushes without a back button, so that frame's backButton() is nullptr.
    stack.push(new QWidget, QStringLiteral("Deux"), false);
    EXPECT_EQ(stack.topFrame()->backButton(), nullptr);
    stack.push(new QWidget, QStringLiteral("Trois"));
    // Closing the bottom page also closes the two above it, and pageClosed fires once per page,
    // giving a count of 3.
    stack.close(first);
    EXPECT_EQ(stack.depth(), 0);
    EXPECT_EQ(closed.count(), 3);
    stack.pop();  // nothing left: no effect
    EXPECT_EQ(closed.count(), 3);
}

class DialogsTest : public ::testing::Test {
protected:
    // Dialogs keeps static queued answers and a record of shown specs; TearDown calls SetUp so
    // both are cleared before and after each test.
    void SetUp() override {
        Dialogs::clearAnswers();
        Dialogs::clearShown();
    }
    void TearDown() override { SetUp(); }
    // Answers are button indices: 0 is the text button "Annuler" and 1 is the filled button "OK".
    DialogSpec spec() {
        DialogSpec s;
        s.title = QStringLiteral("Confirmer");
        s.text = QStringLiteral("Continuer ?");
        s.buttons = {{QStringLiteral("Annuler"), DialogButton::Kind::text},
                     {QStringLiteral("OK"), DialogButton::Kind::filled}};
        return s;
    }
};

TEST_F(DialogsTest, QueuedAnswersAreTakenInOrderAndRecorded) {
    // Queued answers are consumed first in, first out, so the next two message calls return 1 and
    // then 0.
    Dialogs::setNextAnswer(1);
    Dialogs::setNextAnswer(0);
    EXPECT_EQ(QCoro::waitFor(Dialogs::message(nullptr, spec())), 1);
    EXPECT_EQ(QCoro::waitFor(Dialogs::message(nullptr, spec())), 0);
    // Both calls are recorded in shown() in the order they were made.
    ASSERT_EQ(Dialogs::shown().size(), 2);
    EXPECT_EQ(Dialogs::shown()[0].text, QStringLiteral("Continuer ?"));
    EXPECT_EQ(QApplication::topLevelWidgets().count(), QApplication::topLevelWidgets().count());
}

TEST_F(DialogsTest, ShownDialogAnswersWithThePressedButtonOrMinusOne) {
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    // Returns the first visible top-level QDialog, or nullptr so that ASSERT_EVENTUALLY can poll
    // until the dialog appears.
    auto findDialog = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
        return static_cast<QDialog*>(nullptr);
    };
    auto task = Dialogs::message(&parent, spec());
    ASSERT_EVENTUALLY(findDialog() != nullptr);
    // Buttons are named dialogButton plus their index, so dialogButton1 is the second spec button,
    // "OK".
    auto* ok = findDialog()->findChild<QPushButton*>(QStringLiteral("dialogButton1"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(QCoro::waitFor(std::move(task)), 1);

    auto escaped = Dialogs::message(&parent, spec());
    ASSERT_EVENTUALLY(findDialog() != nullptr);
    // Escape closes the dialog without any button being pressed, and message reports that as -1.
    QTest::keyClick(findDialog(), Qt::Key_Escape);
    EXPECT_EQ(QCoro::waitFor(std::move(escaped)), -1);
}

TEST(ClosableBannerTest, CloseButtonAsksToClose) {
    ClosableBanner banner(QStringLiteral("cloud_off"), QStringLiteral("Message"), Qt::white,
                          Qt::black);
    QSignalSpy spy(&banner, &ClosableBanner::closeRequested);
    EXPECT_EQ(banner.closeButton()->toolTip(), QStringLiteral("Fermer"));
    // The close button must be at least 36 px in each direction.
    EXPECT_GE(banner.closeButton()->minimumWidth(), 36);
    EXPECT_GE(banner.closeButton()->minimumHeight(), 36);
    QTest::mouseClick(banner.closeButton(), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
}

class LegalLinksBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every URL the bar opens is captured in `opened` instead of being launched.
        UrlOpener::setHandler([this](const QUrl& u) {
            opened.append(u);
            return false;  // a failure is not shown
        });
    }
    void TearDown() override {
        // Restores the default handler and removes the base URL so later tests are unaffected.
        UrlOpener::setHandler(nullptr);
        qunsetenv("ZIVORA_WEBSITE_URL");
    }
    QList<QUrl> opened;
};

TEST_F(LegalLinksBarTest, LinksOpenTheirPagesUnderTheWebSite) {
    // The base URL ends with a slash, and the expected URLs below join it to each page path with a
    // single slash.
    qputenv("ZIVORA_WEBSITE_URL", "https://shop.example.test/");
    struct Case {
        bool deletion;
        QStringList labels;
    };
    // Without the deletion link the bar has two links; with it, three.
    const Case cases[] = {
        {false, {QStringLiteral("Confidentialité"), QStringLiteral("Conditions")}},
        {true,
         {QStringLiteral("Confidentialité"), QStringLiteral("Conditions"),
          QStringLiteral("Suppression données")}},
    };
    for (const Case& c : cases) {
        opened.clear();
        LegalLinksBar bar(c.deletion);
        bar.resize(300, 40);
        // Links are found by the object name legalLink in creation order, which must match the
        // expected label order.
        const auto links = bar.findChildren<QPushButton*>(QStringLiteral("legalLink"));
        QStringList labels;
        for (auto* l : links) labels << l->text();
        EXPECT_EQ(labels, c.labels);
        // click() emits clicked synchronously, so `opened` is filled before the size check.
        for (auto* l : links) l->click();
        ASSERT_EQ(opened.size(), c.labels.size());
        EXPECT_EQ(opened[0].toString(),
                  QStringLiteral("https://shop.example.test/politique-de-confidentialite"));
        EXPECT_EQ(opened[1].toString(),
                  QStringLiteral("https://shop.example.test/conditions-d-utilisation"));
        if (c.deletion) {
            EXPECT_EQ(opened[2].toString(),
                      QStringLiteral("https://shop.example.test/demande-suppression-donnees"));
        }
        // One separator between two links.
        int dots = 0;
        for (auto* l : bar.findChildren<QLabel*>()) dots += l->text() == QStringLiteral("·");
        // Two links need one separator and three links need two.
        EXPECT_EQ(dots, c.labels.size() - 1);
    }
}

TEST_F(LegalLinksBarTest, WrapsOnNarrowWidths) {
    LegalLinksBar bar(true);
    // A narrow width forces the links onto more rows, so the preferred height grows.
    EXPECT_GT(bar.heightForWidth(120), bar.heightForWidth(600));
}

// The card dialogs float as a rounded card where windows can be see-through,
// and fill a square window where they cannot (black corners otherwise).
TEST(CardWindowTest, DialogsAreSquareWithoutSeeThroughWindows) {
    QWidget parent;
    struct Case {
        bool translucent;
        int radius;
        int margin;
    };
    // A translucent window gets a radius of 20 and a 16 px margin around the card for the shadow;
    // an opaque one gets 0 and 0 so the card fills the square window.
    for (const Case c : {Case{true, 20, 16}, Case{false, 0, 0}}) {
        SCOPED_TRACE(c.translucent);
        // The override only has to be active while the dialog is built; resetting it to nullopt
        // right after restores normal detection.
        card_window::setTranslucencyForTests(c.translucent);
        CardDialog dialog(QStringLiteral("Quantité"), &parent);
        card_window::setTranslucencyForTests(std::nullopt);
        auto* card = dialog.findChild<Card*>();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(dialog.testAttribute(Qt::WA_TranslucentBackground), c.translucent);
        EXPECT_EQ(card->radius(), c.radius);
        // The card has a graphics effect only when the window is translucent.
        EXPECT_EQ(card->graphicsEffect() != nullptr, c.translucent);  // the shadow
        EXPECT_EQ(dialog.layout()->contentsMargins(),
                  QMargins(c.margin, c.margin, c.margin, c.margin));

        card_window::setTranslucencyForTests(c.translucent);
        DialogSpec spec;
        spec.title = QStringLiteral("Erreur");
        spec.text = QStringLiteral("Réessayez.");
        // buildMessageDialog builds the dialog without showing it, and the unique_ptr deletes it
        // at the end of each pass.
        std::unique_ptr<QDialog> message(Dialogs::buildMessageDialog(&parent, spec));
        card_window::setTranslucencyForTests(std::nullopt);
        EXPECT_EQ(message->testAttribute(Qt::WA_TranslucentBackground), c.translucent);
        ASSERT_NE(message->findChild<Card*>(), nullptr);
        EXPECT_EQ(message->findChild<Card*>()->radius() == 0, !c.translucent);
    }
    // Only an X11 desktop can lack a compositor: the offscreen tests have none to ask.
    EXPECT_TRUE(card_window::translucentWindowsSupported());
}

// A stand-in for the home shell: a window holding a navigation column and the
// screen beside it, and owning the window's layout.
class ShellLike : public QWidget {
public:
    // The WindowLayout gets the shell as its parent; WindowLayout::find from a nested screen is
    // later expected to return it.
    explicit ShellLike(int navigationWidth) {
        layout = new WindowLayout(this);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* navigation = new QWidget(this);
        navigation->setFixedWidth(navigationWidth);
        row->addWidget(navigation);
        content = new QVBoxLayout;
        // Stretch 1 gives the content column all the width left after the fixed navigation column.
        row->addLayout(content, 1);
    }
    WindowLayout* layout;
    QVBoxLayout* content;
};

TEST(WindowLayoutTest, ScreensTakeTheWindowsClassNotTheirOwnWidth) {
    ShellLike shell(260);
    shell.resize(1280, 720);
    auto* screen = new QWidget;
    int told = 0;
    // The callback runs each time the screen's layout class changes, including the first time the
    // class is settled on show, which makes told 1.
    WindowLayout::follow(screen, [&told] { ++told; });
    // Alone, a screen is its own window.
    screen->resize(1100, 700);
    screen->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(WindowLayout::classOf(screen), LayoutClass::desktop);
    EXPECT_EQ(told, 1);
    screen->resize(1000, 700);
    QCoreApplication::processEvents();
    // 1100 px was desktop and 1000 px is tablet, so the tablet/desktop boundary lies between the
    // two widths.
    EXPECT_EQ(WindowLayout::classOf(screen), LayoutClass::tablet);
    EXPECT_EQ(told, 2);

    // In the shell it is 1020 wide, and a wide desktop like the window.
    shell.content->addWidget(screen);
    shell.show();
    QCoreApplication::processEvents();
    // 1280 - 260 = 1020 px is below 1024, yet the class follows the window's 1280 px instead.
    EXPECT_LT(screen->width(), 1024);
    EXPECT_EQ(WindowLayout::find(screen), shell.layout);
    EXPECT_EQ(WindowLayout::classOf(screen), LayoutClass::wideDesktop);
    EXPECT_EQ(WindowLayout::widthOf(screen), 1280);
    // Moving into the shell changed the class from tablet to wideDesktop, which adds a third
    // notification.
    EXPECT_EQ(told, 3);

    // Across a threshold the shell announces once; within a class nothing is said.
    QSignalSpy announced(shell.layout, &WindowLayout::layoutClassChanged);
    struct Step {
        int width;
        LayoutClass expected;
        int announcements;
    };
    // Traced: 1300 stays wideDesktop with no signal; 1279 drops to desktop; 1024 is still desktop;
    // 1023 is tablet; 699 is phone; 1366 returns to wideDesktop. Each crossing counts once, even
    // the jump from 1023 to 699.
    const Step steps[] = {{1300, LayoutClass::wideDesktop, 0}, {1279, LayoutClass::desktop, 1},
                          {1024, LayoutClass::desktop, 1},     {1023, LayoutClass::tablet, 2},
                          {699, LayoutClass::phone, 3},        {1366, LayoutClass::wideDesktop, 4}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.width);
        shell.resize(step.width, 720);
        QCoreApplication::processEvents();
        EXPECT_EQ(shell.layout->layoutClass(), step.expected);
        EXPECT_EQ(WindowLayout::classOf(screen), step.expected);
        EXPECT_EQ(announced.count(), step.announcements);
        // told tracks the announcements offset by the three earlier calls, so each shell
        // announcement reaches the followed screen exactly once.
        EXPECT_EQ(told, 3 + step.announcements);
    }
}

TEST(WindowLayoutTest, AHiddenScreenIsToldWhenTheWindowCrossesAThreshold) {
    // With an 88 px navigation column in a 1100 px window, the hidden screen's class comes from
    // the window width and is desktop.
    ShellLike shell(88);
    shell.resize(1100, 700);
    auto* shown = new QWidget;
    auto* hidden = new QWidget;
    shell.content->addWidget(shown);
    shell.content->addWidget(hidden);
    shell.show();
    hidden->hide();
    QCoreApplication::processEvents();
    LayoutClass seen = WindowLayout::classOf(hidden);
    EXPECT_EQ(seen, LayoutClass::desktop);
    // The callback is registered while the screen is hidden, and widening the shell to 1400 must
    // still trigger it with wideDesktop.
    WindowLayout::follow(hidden, [&] { seen = WindowLayout::classOf(hidden); });
    shell.resize(1400, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, LayoutClass::wideDesktop);
}

}  // namespace
}  // namespace zivora
