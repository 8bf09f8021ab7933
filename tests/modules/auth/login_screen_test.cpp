/*
 * Tests the login screen against FakeLogin, a backend that records every call and can be made to
 * wait or to throw. Each test builds a shown screen through make(), which shares the fixture's
 * FakeLogin and passes a success callback that counts into loggedIn. fill() types into both
 * fields, and the test then submits by a click, by Return, or by awaiting _submit() directly. The
 * cases cover the validation messages, identifier trimming, the busy state that blocks a second
 * login, a single generic dialog for any failure, the password eye, the layout switch by width,
 * and the forgotten-password bar.
 */
#include "modules/auth/login_screen.h"
#include "core/errors.h"
#include "modules/auth/login_form.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/progress_indicators.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace zivora {
namespace {

// Holds the login until released; fails with the error it is told.
class FakeLogin : public QObject, public LoginBackend {
    Q_OBJECT
public:
    // Counts every entry into login(), including logins that later throw, so tests can prove the
    // service was or was not reached.
    int calls = 0;
    QString identifier, password;
    bool hold = false;
    // Runs after any hold is released, so whatever it throws comes out of the login task at the
    // moment the screen resumes.
    std::function<void()> fail;  // throws when set

    // Arguments are stored before any suspension, so a test can read them while the login is still
    // held.
    QCoro::Task<void> login(QString id, QString pw) override {
        ++calls;
        identifier = id;
        password = pw;
        // With hold set, the task waits for released(); release() is the emitter shown, so the
        // login stays pending until the test calls it.
        if (hold) co_await qCoro(this, &FakeLogin::released);
        if (fail) fail();
    }
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    void released();
};

class LoginScreenTest : public testing::EnvTest {
protected:
    // Dialogs is used only through static calls, so recorded dialogs and queued answers persist
    // past a test unless they are cleared here.
    void SetUp() override {
        Dialogs::clearShown();
        Dialogs::clearAnswers();
    }
    // The default 400-pixel width is below the 1024 pixels at which the desktop layout starts, so
    // screens built here use the narrow layout.
    std::unique_ptr<LoginScreen> make(int width = 400, int height = 800) {
        // The success callback counts into loggedIn; tests read 1 after a success and 0 after each
        // failure.
        auto s = std::make_unique<LoginScreen>(fake, [this] { ++loggedIn; });
        s->resize(width, height);
        s->show();  // resize events reach shown widgets only
        return s;
    }
    void fill(LoginScreen& s, const QString& id, const QString& pw) {
        s.identifierField()->setText(id);
        s.passwordField()->setText(pw);
    }
    // The screen and the test hold the same FakeLogin, so a test can change hold or fail after the
    // screen has been built.
    std::shared_ptr<FakeLogin> fake = std::make_shared<FakeLogin>();
    int loggedIn = 0;
};

// A blank-only identifier counts as missing, but a blank-only password is accepted as typed;
// value_or(QString()) maps "no error" to an empty string so one comparison covers both outcomes.
TEST_F(LoginScreenTest, ValidationRulesOfTheForm) {
    struct Case {
        QString id, pw;
        QString idError, pwError;
    };
    const QString idMsg = QStringLiteral("Veuillez entrer votre e-mail ou pseudo");
    const QString pwMsg = QStringLiteral("Veuillez entrer votre mot de passe");
    const Case cases[] = {
        {QString(), QString(), idMsg, pwMsg},
        {QStringLiteral("   "), QStringLiteral("x"), idMsg, QString()},
        {QStringLiteral("bob"), QString(), QString(), pwMsg},
        {QStringLiteral("bob"), QStringLiteral("   "), QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoginForm::validateIdentifier(c.id).value_or(QString()), c.idError);
        EXPECT_EQ(LoginForm::validatePassword(c.pw).value_or(QString()), c.pwError);
    }
}

TEST_F(LoginScreenTest, BlankIdentifierIsRefusedUnderTheFieldWithoutCallingTheService) {
    auto s = make();
    fill(*s, QStringLiteral("   "), QString());
    // Both fields are checked on the same submit, so the blank identifier and the empty password
    // each get their message.
    QTest::mouseClick(s->loginButton(), Qt::LeftButton);
    EXPECT_EQ(fake->calls, 0);
    EXPECT_FALSE(s->identifierError()->isHidden());
    EXPECT_EQ(s->identifierError()->text(),
              QStringLiteral("Veuillez entrer votre e-mail ou pseudo"));
    EXPECT_EQ(s->passwordError()->text(), QStringLiteral("Veuillez entrer votre mot de passe"));
    // Fixing the fields and submitting again clears the messages.
    fill(*s, QStringLiteral("bob"), QStringLiteral("pw"));
    // The second submit has valid fields, so it reaches the service (calls 0 to 1) and hides the
    // earlier error.
    QTest::mouseClick(s->loginButton(), Qt::LeftButton);
    EXPECT_TRUE(s->identifierError()->isHidden());
    EXPECT_EQ(fake->calls, 1);
}

TEST_F(LoginScreenTest, SendsTheIdentifierTrimmedAndThePasswordAsTyped) {
    auto s = make();
    // Both values carry spaces: the identifier must come out trimmed, while the password must keep
    // its leading and trailing spaces.
    fill(*s, QStringLiteral("  gerant@boutique.ht  "), QStringLiteral("  mot de passe "));
    // Awaiting _submit() directly runs the whole login without a click, and waitFor returns only
    // when the task has finished.
    QCoro::waitFor(s->_submit());
    EXPECT_EQ(fake->identifier, QStringLiteral("gerant@boutique.ht"));
    EXPECT_EQ(fake->password, QStringLiteral("  mot de passe "));
    EXPECT_EQ(loggedIn, 1);
    // A successful login shows no dialog at all.
    EXPECT_TRUE(Dialogs::shown().isEmpty());
}

// At 1280 pixels the desktop layout is used, and exactly one visible spinner is expected among all
// CircularProgress children.
TEST_F(LoginScreenTest, ShowsOneProgressIndicatorInsteadOfTheButtonWhileBusy) {
    auto s = make(1280, 720);
    s->show();
    // A held login keeps the screen busy long enough to inspect it.
    fake->hold = true;
    fill(*s, QStringLiteral("bob"), QStringLiteral("pw"));
    QTest::mouseClick(s->loginButton(), Qt::LeftButton);
    EXPECT_TRUE(s->isBusy());
    EXPECT_FALSE(s->loginButton()->isVisible());
    int spinners = 0;
    // isVisible() adds 1 for each visible spinner and 0 for each hidden one.
    for (auto* p : s->findChildren<CircularProgress*>()) spinners += p->isVisible();
    EXPECT_EQ(spinners, 1);
    // Return in the password field does not start a second login either.
    QTest::keyClick(s->passwordField(), Qt::Key_Return);
    // Return is pressed while the first login is still held, yet calls stays at 1.
    EXPECT_EQ(fake->calls, 1);
    // Releasing lets the login task finish; the busy state clears through the event loop, so it is
    // polled rather than checked at once.
    fake->release();
    EXPECT_EVENTUALLY(!s->isBusy());
    EXPECT_EQ(loggedIn, 1);
}

// The three throws are an application error carrying its own text, a standard exception, and a
// non-exception int. The same dialog text is expected for all of them, so no exception message
// reaches the user.
TEST_F(LoginScreenTest, AnyFailureShowsTheSameSingleDialogAndKeepsTheFields) {
    const std::function<void()> failures[] = {
        [] { throw AppException(QStringLiteral("Utilisateur sans entreprise rattachee.")); },
        [] { throw std::runtime_error("Connection refused"); },
        [] { throw 42; },
    };
    for (const auto& f : failures) {
        Dialogs::clearShown();
        // Queues 0 as the answer to the one dialog this pass is expected to show.
        Dialogs::setNextAnswer(0);
        fake->fail = f;
        // A new screen is built each pass, while the shared FakeLogin keeps its fields across
        // passes.
        auto s = make();
        fill(*s, QStringLiteral("bob"), QStringLiteral("pw"));
        QCoro::waitFor(s->_submit());
        ASSERT_EQ(Dialogs::shown().size(), 1);
        EXPECT_EQ(Dialogs::shown()[0].title, QStringLiteral("Connexion"));
        EXPECT_EQ(Dialogs::shown()[0].text,
                  QStringLiteral("Impossible de vous authentifier. Vérifiez votre e-mail, votre "
                                 "mot de passe et votre connexion, puis réessayez."));
        ASSERT_EQ(Dialogs::shown()[0].buttons.size(), 1);
        EXPECT_EQ(Dialogs::shown()[0].buttons[0].label, QStringLiteral("OK"));
        EXPECT_FALSE(s->isBusy());
        EXPECT_EQ(s->identifierField()->text(), QStringLiteral("bob"));
        EXPECT_EQ(s->passwordField()->text(), QStringLiteral("pw"));
        EXPECT_EQ(loggedIn, 0);
    }
}

TEST_F(LoginScreenTest, PasswordStaysMaskedUntilTheEyeIsPressed) {
    auto s = make();
    EXPECT_EQ(s->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(s->passwordToggle()->toolTip(), QStringLiteral("Afficher"));
    // Each trigger flips the echo mode and swaps the tooltip between the show and hide words.
    s->passwordToggle()->trigger();
    EXPECT_EQ(s->passwordField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(s->passwordToggle()->toolTip(), QStringLiteral("Masquer"));
    s->passwordToggle()->trigger();
    EXPECT_EQ(s->passwordField()->echoMode(), QLineEdit::Password);
}

// 1023 pixels is still the narrow layout and 1024 is the first desktop width; the typed identifier
// must survive both switches.
TEST_F(LoginScreenTest, DesktopLayoutFromWidth1024AndTheFormSurvivesTheSwitch) {
    auto s = make(1023, 700);
    EXPECT_FALSE(s->isDesktopLayout());
    s->identifierField()->setText(QStringLiteral("bob"));
    s->resize(1024, 700);
    EXPECT_TRUE(s->isDesktopLayout());
    EXPECT_EQ(s->identifierField()->text(), QStringLiteral("bob"));
    // The brand title is found by object name, and its text differs by layout.
    auto* title = s->findChild<QLabel*>(QStringLiteral("brandTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("ZivoraPoS"));
    s->resize(600, 700);
    EXPECT_FALSE(s->isDesktopLayout());
    // The title check on the way back to narrow is polled, because the narrow label may only exist
    // after the switch settles.
    EXPECT_EVENTUALLY(s->findChild<QLabel*>(QStringLiteral("brandTitle")) &&
                      s->findChild<QLabel*>(QStringLiteral("brandTitle"))->text() ==
                          QStringLiteral("CONNEXION"));
}

TEST_F(LoginScreenTest, ForgottenPasswordNamesTheWebSiteHostForFiveSeconds) {
    // The variable is set before the screen is built and before the click, and the bar is expected
    // to show only the host part of the URL.
    qputenv("ZIVORA_WEBSITE_URL", "https://www.boutique-exemple.ht/aide/");
    auto s = make();
    QTest::mouseClick(s->forgotPasswordButton(), Qt::LeftButton);
    auto* bar = MessageBar::current(s.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("Veuillez visiter le site officiel "
                                          "www.boutique-exemple.ht pour récupérer votre mot de "
                                          "passe."));
    // The bar is expected to last 5000 ms, that is five seconds.
    EXPECT_EQ(bar->durationMs(), 5000);
    qunsetenv("ZIVORA_WEBSITE_URL");
    // A bare host given to websiteHost comes back unchanged.
    EXPECT_EQ(LoginForm::websiteHost(QStringLiteral("zivorapos.com")),
              QStringLiteral("zivorapos.com"));
}

}  // namespace
}  // namespace zivora

#include "login_screen_test.moc"
