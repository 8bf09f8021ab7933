/*
 * Builds the login screen from one form card, built once, inside a frame. The frame is either the
 * desktop layout (brand panel beside a centred card) or the phone layout (brand header with the
 * card overlapping it). When the window switches between the two, _relayoutIfNeeded takes the card
 * out, deletes the old frame and builds the other. Submitting validates both fields through
 * LoginForm, swaps the button area for a spinner and awaits the backend's login. It then calls the
 * logged-in callback or shows a fixed failure dialog, and m_busy blocks a second submission
 * meanwhile.
 */
#include "modules/auth/login_screen.h"

#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/responsive.h"
#include "modules/auth/login_form.h"
#include "shared_ui/app_logo.h"
#include "shared_ui/card.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/legal_links_bar.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/progress_indicators.h"
#include "shared_ui/style_sheet.h"
#include "shared_ui/theme.h"
#include "shared_ui/window_layout.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zivora {

namespace {

// The coloured brand panel: diagonal gradient, bottom corners curved when compact.
class BrandPanel : public QWidget {
public:
    BrandPanel(bool compact, QWidget* parent) : QWidget(parent), m_compact(compact) {
        setObjectName(QStringLiteral("brandPanel"));
    }

protected:
    // The gradient runs from the top-left to the bottom-right corner across three brand colours.
    // In compact mode each bottom corner is a quadratic curve whose control point is the corner
    // itself, cutting 32 pixels from both sides of it; otherwise the whole rectangle is filled.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, theme::rgb(theme::kBrand));
        g.setColorAt(0.5, theme::rgb(theme::kBrandDark));
        g.setColorAt(1, theme::rgb(theme::kBrandDeep));
        QPainterPath path;
        if (m_compact) {
            const qreal r = 32;
            const QRectF b = rect();
            path.moveTo(b.topLeft());
            path.lineTo(b.topRight());
            path.lineTo(b.right(), b.bottom() - r);
            path.quadTo(b.right(), b.bottom(), b.right() - r, b.bottom());
            path.lineTo(b.left() + r, b.bottom());
            path.quadTo(b.left(), b.bottom(), b.left(), b.bottom() - r);
            path.closeSubpath();
        } else {
            path.addRect(rect());
        }
        p.fillPath(path, g);
    }

private:
    bool m_compact;
};

// Column of the phone layout: brand header across the top, the form card drawn
// 24 higher so that it overlaps the bottom of the header.
class OverlapColumn : public QWidget {
public:
    OverlapColumn(QWidget* header, QWidget* card, QWidget* parent)
        : QWidget(parent), m_header(header), m_card(card) {
        // Both children are placed by hand in place(), not through a layout. Raising the card
        // draws it above the header where the two overlap.
        header->setParent(this);
        card->setParent(this);
        card->raise();
    }
    // The total height is the header minus the overlap, plus the card and the bottom margin. A
    // header of 200 and a card of 300 give 200 - 24 + 300 + 28 = 504.
    int layoutHeight(int w) const {
        const int headerH = headerHeight(w);
        return headerH - kOverlap + cardHeight(w) + kBottom;
    }
    QSize sizeHint() const override { return {360, layoutHeight(360)}; }
    // The minimum follows the current width, because the card's height depends on it.
    QSize minimumSizeHint() const override { return {280, layoutHeight(width())}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layoutHeight(w); }

protected:
    // The card grows when messages appear under its fields.
    bool event(QEvent* e) override {
        // A layout request from inside (an error label appearing in the card, for instance)
        // updates this widget's geometry so the enclosing layout asks heightForWidth again. The
        // children are then placed at their new heights.
        if (e->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        const int w = width();
        const int headerH = headerHeight(w);
        m_header->setGeometry(0, 0, w, headerH);
        m_card->setGeometry(kSide, headerH - kOverlap, w - 2 * kSide, cardHeight(w));
        // The minimum height keeps the scroll area from squeezing the column below what the header
        // and card need at this width.
        setMinimumHeight(layoutHeight(w));
    }

    static constexpr int kOverlap = 24;
    static constexpr int kSide = 20;
    static constexpr int kBottom = 28;
    int headerHeight(int w) const {
        // A widget without height-for-width, or one answering 0 or less, falls back to its size
        // hint.
        const int h = m_header->hasHeightForWidth() ? m_header->heightForWidth(w) : -1;
        return h > 0 ? h : m_header->sizeHint().height();
    }
    int cardHeight(int w) const {
        // The card is inset by 20 on each side, so a 360-wide column gives it 320. The max keeps a
        // very narrow column from asking for a negative width.
        const int cw = std::max(0, w - 2 * kSide);
        const int h = m_card->hasHeightForWidth() ? m_card->heightForWidth(cw) : -1;
        return h > 0 ? h : m_card->sizeHint().height();
    }
    QWidget* m_header;
    QWidget* m_card;
};

// Column of the desktop layout's form side: the card, centred, at most 440 wide.
class CenteredCardArea : public QWidget {
public:
    CenteredCardArea(QWidget* card, QWidget* parent) : QWidget(parent), m_card(card) {
        setObjectName(QStringLiteral("loginFormArea"));
        card->setParent(this);
    }
    QSize minimumSizeHint() const override { return {320, cardHeight(cardWidth()) + 48}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), theme::rgb(theme::kLoginLightArea));
    }
    bool event(QEvent* e) override {
        // A layout request from the card places it again, so its new height is used.
        if (e->type() == QEvent::LayoutRequest) place();
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        const int w = cardWidth();
        const int h = cardHeight(w);
        // The card is centred horizontally and vertically, but never closer than 24 to the top.
        // Example: in a 600 x 500 area with a card 400 high, the card is 440 wide at (80, 50). If
        // the area is only 300 high, the card sits at y 24, and the minimum height of 448 lets the
        // scroll area scroll.
        m_card->setGeometry((width() - w) / 2, std::max(24, (height() - h) / 2), w, h);
        setMinimumHeight(h + 48);
    }
    // The card width is the area width minus 48, kept between 280 and 440: 600 gives 440, 400
    // gives 352 and 300 gives 280.
    int cardWidth() const { return std::min(440, std::max(280, width() - 48)); }
    int cardHeight(int w) const {
        const int h = m_card->hasHeightForWidth() ? m_card->heightForWidth(w) : -1;
        return h > 0 ? h : m_card->sizeHint().height();
    }
    QWidget* m_card;
};

QLabel* fieldCaption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(Fonts::text(13, 600));
    l->setProperty("tone", QStringLiteral("caption"));
    return l;
}

QLabel* errorLabel(QWidget* parent, const QString& name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    // The label starts hidden until _showError fills and shows it. Word wrap lets a long message
    // take several lines, which makes the card taller.
    l->setProperty("fieldError", true);
    l->setFont(Fonts::text(12, 500));
    l->setWordWrap(true);
    l->hide();
    return l;
}

}  // namespace

LoginScreen::LoginScreen(std::shared_ptr<LoginBackend> backend, std::function<void()> onLoggedIn,
                         QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)), m_onLoggedIn(std::move(onLoggedIn)) {
    setObjectName(QStringLiteral("loginScreen"));
    // The form is built first because both layouts take m_formCard into their frame.
    _buildLoginForm();
    m_desktop = WindowLayout::isDesktop(this);
    if (m_desktop)
        _buildDesktopLayout();
    else
        _buildMobileLayout();
    // m_built is set only once a layout exists, so any call to _relayoutIfNeeded before this point
    // returns at once.
    m_built = true;
    WindowLayout::follow(this, [this] { _relayoutIfNeeded(); });
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::_buildLoginForm() {
    m_formCard = new Card(this, 24);
    m_formCard->setObjectName(QStringLiteral("loginCard"));
    m_formCard->setShadow(28, 6, QColor(4, 37, 72, 45));
    auto* column = new QVBoxLayout(m_formCard);
    column->setSpacing(0);

    auto* heading = new QLabel(QStringLiteral("Accédez à votre espace"), m_formCard);
    heading->setObjectName(QStringLiteral("loginHeading"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(Fonts::text(15, 700));
    heading->setProperty("tone", QStringLiteral("brand"));
    column->addWidget(heading);
    column->addSpacing(20);

    const QColor iconColor = theme::rgb(theme::kBrand);
    column->addWidget(fieldCaption(QStringLiteral("E-mail ou pseudo"), m_formCard));
    column->addSpacing(6);
    m_identifier = new QLineEdit(m_formCard);
    m_identifier->setObjectName(QStringLiteral("identifierField"));
    m_identifier->setPlaceholderText(QStringLiteral("E-mail ou pseudo"));
    m_identifier->setFont(Fonts::text(16, 500));
    m_identifier->setProperty("variant", QStringLiteral("brand"));
    m_identifier->addAction(Icons::icon(QStringLiteral("alternate_email"), iconColor, 20),
                            QLineEdit::LeadingPosition);
    m_identifier->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(m_identifier);
    m_identifierError = errorLabel(m_formCard, QStringLiteral("identifierError"));
    column->addSpacing(4);
    column->addWidget(m_identifierError);
    column->addSpacing(12);

    column->addWidget(fieldCaption(QStringLiteral("Mot de passe"), m_formCard));
    column->addSpacing(6);
    m_password = new QLineEdit(m_formCard);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setPlaceholderText(QStringLiteral("Mot de passe"));
    m_password->setFont(Fonts::text(16, 500));
    m_password->setProperty("variant", QStringLiteral("brand"));
    m_password->addAction(Icons::icon(QStringLiteral("lock"), iconColor, 20),
                          QLineEdit::LeadingPosition);
    m_toggle = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_toggle->setObjectName(QStringLiteral("passwordToggle"));
    connect(m_toggle, &QAction::triggered, this, [this] { _setPasswordHidden(!m_passwordHidden); });
    // _setPasswordHidden uses both the field and the toggle action, so the initial hidden state is
    // set only after both exist.
    _setPasswordHidden(true);
    column->addWidget(m_password);
    m_passwordError = errorLabel(m_formCard, QStringLiteral("passwordError"));
    column->addSpacing(4);
    column->addWidget(m_passwordError);
    column->addSpacing(4);

    // Enter in the identifier moves focus to the password. Enter in the password submits, unless a
    // submission is already running.
    connect(m_identifier, &QLineEdit::returnPressed, m_password,
            [this] { m_password->setFocus(Qt::TabFocusReason); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy) (void)_submit();
    });

    m_forgotButton = new QPushButton(QStringLiteral("Mot de passe oublié ?"), m_formCard);
    m_forgotButton->setObjectName(QStringLiteral("forgotPasswordButton"));
    m_forgotButton->setFlat(true);
    m_forgotButton->setCursor(Qt::PointingHandCursor);
    m_forgotButton->setFont(Fonts::text(14, 700));
    m_forgotButton->setProperty("variant", QStringLiteral("brandLink"));
    connect(m_forgotButton, &QPushButton::clicked, this, &LoginScreen::_showForgotPasswordHint);
    column->addWidget(m_forgotButton, 0, Qt::AlignRight);
    column->addSpacing(12);

    // The spinner and m_idleArea share the bottom of the card, and _setBusy shows exactly one of
    // them.
    m_busyIndicator = new CircularProgress(40, 3, theme::rgb(theme::kBrandDark), m_formCard);
    m_busyIndicator->hide();
    column->addWidget(m_busyIndicator, 0, Qt::AlignHCenter);

    m_idleArea = new QWidget(m_formCard);
    auto* idle = new QVBoxLayout(m_idleArea);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(0);
    m_loginButton = new QPushButton(QStringLiteral("Se connecter"), m_idleArea);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setCursor(Qt::PointingHandCursor);
    m_loginButton->setFixedHeight(56);
    QFont buttonFont = Fonts::text(17, 800);
    buttonFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    m_loginButton->setFont(buttonFont);
    m_loginButton->setProperty("variant", QStringLiteral("brand"));
    auto* buttonShadow = new QGraphicsDropShadowEffect(m_loginButton);
    buttonShadow->setBlurRadius(18);
    buttonShadow->setOffset(0, 6);
    buttonShadow->setColor(QColor(6, 57, 112, 70));
    m_loginButton->setGraphicsEffect(buttonShadow);
    connect(m_loginButton, &QPushButton::clicked, this, [this] {
        if (!m_busy) (void)_submit();
    });
    idle->addWidget(m_loginButton);
    idle->addSpacing(16);

    auto* secure = new QHBoxLayout;
    secure->setSpacing(6);
    secure->addStretch(1);
    secure->addWidget(
        Icons::label(QStringLiteral("shield"), 18, theme::rgb(theme::kShield), m_idleArea));
    auto* secureText = new QLabel(QStringLiteral("Connexion sécurisée"), m_idleArea);
    secureText->setFont(Fonts::text(13, 600));
    secureText->setProperty("tone", QStringLiteral("caption"));
    secure->addWidget(secureText);
    secure->addStretch(1);
    idle->addLayout(secure);
    idle->addSpacing(8);
    idle->addWidget(new LegalLinksBar(false, m_idleArea));
    column->addWidget(m_idleArea);
}

QWidget* LoginScreen::_buildBrandPanel(bool compact) {
    // The panel is created without a parent. The desktop layout reparents it to its root, and
    // OverlapColumn's constructor takes it in the phone layout.
    auto* panel = new BrandPanel(compact, nullptr);
    auto* column = new QVBoxLayout(panel);
    if (compact)
        column->setContentsMargins(24, 20, 24, 40);
    else
        column->setContentsMargins(24, 48, 24, 48);
    column->setSpacing(0);
    column->addStretch(1);

    const int logoSize = compact ? 108 : 128;
    auto* logoCard = new Card(panel, 22);
    logoCard->setObjectName(QStringLiteral("logoCard"));
    logoCard->setShadow(24, 8, QColor(0, 0, 0, 60));
    auto* logoBox = new QVBoxLayout(logoCard);
    logoBox->setContentsMargins(14, 14, 14, 14);
    logoBox->addWidget(new AppLogo(logoSize, 16, logoCard));
    // The logo card is the logo size plus the 14-pixel margins on both sides: 108 gives 136 and
    // 128 gives 156.
    logoCard->setFixedSize(logoSize + 28, logoSize + 28);
    column->addWidget(logoCard, 0, Qt::AlignHCenter);
    column->addSpacing(compact ? 28 : 36);

    auto* title =
        new QLabel(compact ? QStringLiteral("CONNEXION") : QStringLiteral("ZivoraPoS"), panel);
    title->setObjectName(QStringLiteral("brandTitle"));
    QFont tf = Fonts::text(compact ? 26 : 34, 900);
    tf.setLetterSpacing(QFont::AbsoluteSpacing, compact ? 1.2 : 0.4);
    title->setFont(tf);
    title->setAlignment(Qt::AlignCenter);
    title->setProperty("tone", QStringLiteral("onDark"));
    column->addWidget(title);
    column->addSpacing(8);

    auto* subtitle =
        new QLabel(compact ? QStringLiteral("Gestion Zivora")
                           : QStringLiteral("Caisse, stock et clients — sur votre bureau"),
                   panel);
    subtitle->setObjectName(QStringLiteral("brandSubtitle"));
    subtitle->setFont(Fonts::text(compact ? 15 : 16, 600));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setProperty("tone", QStringLiteral("onDarkMuted"));
    column->addWidget(subtitle);
    column->addStretch(1);
    return panel;
}

void LoginScreen::_buildDesktopLayout() {
    // root is a plain child of the screen, not part of a layout of it. Its geometry is set here
    // and again on each resize, and deleting it removes the whole frame.
    auto* root = new QWidget(this);
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QWidget* brand = _buildBrandPanel(false);
    brand->setParent(root);
    // Stretch factors 5 and 4 share the row between the brand panel and the form side; for
    // example, 900 pixels split into 500 and 400 before size limits apply.
    row->addWidget(brand, 5);

    // Margins are set per layout because the phone layout gives the same card other padding.
    m_formCard->setContentsMargins(0, 0, 0, 0);
    m_formCard->layout()->setContentsMargins(28, 36, 28, 28);
    auto* area = new CenteredCardArea(m_formCard, root);
    auto* scroll = new QScrollArea(root);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(area);
    scroll->viewport()->setAutoFillBackground(false);
    row->addWidget(scroll, 4);
    m_layoutRoot = root;
    root->setGeometry(rect());
    root->show();
}

void LoginScreen::_buildMobileLayout() {
    auto* root = new QWidget(this);
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(root);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    // page gets its parent when the scroll area takes it as its widget.
    auto* page = new QWidget;
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    m_formCard->layout()->setContentsMargins(22, 30, 22, 26);
    auto* column = new OverlapColumn(_buildBrandPanel(true), m_formCard, page);
    column->setObjectName(QStringLiteral("loginColumn"));
    // The maximum width comes from the current window width, and _relayoutIfNeeded updates it
    // while the phone layout stays.
    column->setMaximumWidth(
        static_cast<int>(Responsive::authCardMaxWidth(WindowLayout::widthOf(this))));
    centre->addWidget(column, 0, Qt::AlignTop);
    scroll->setWidget(page);
    m_layoutRoot = root;
    root->setGeometry(rect());
    root->show();
}

void LoginScreen::paintEvent(QPaintEvent*) {
    // Phones and tablets: dark blue page behind the column.
    QPainter p(this);
    // The desktop background matches the form side; on phones it is the dark brand colour around
    // the column.
    p.fillRect(rect(),
               m_desktop ? theme::rgb(theme::kLoginLightArea) : theme::rgb(theme::kBrandDark));
}

void LoginScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout is switched first if needed, so the geometry below goes to the current root.
    _relayoutIfNeeded();
    if (m_layoutRoot) m_layoutRoot->setGeometry(rect());
}

void LoginScreen::_relayoutIfNeeded() {
    if (!m_built) return;
    const bool desktop = WindowLayout::isDesktop(this);
    // When the layout kind is unchanged, nothing is rebuilt; only the phone column's maximum width
    // follows the new window width.
    if (desktop == m_desktop) {
        if (!desktop) {
            if (auto* column = m_layoutRoot->findChild<QWidget*>(QStringLiteral("loginColumn")))
                column->setMaximumWidth(
                    static_cast<int>(Responsive::authCardMaxWidth(WindowLayout::widthOf(this))));
        }
        return;
    }
    m_desktop = desktop;
    // The form keeps its texts: only the frame around it is rebuilt.
    m_formCard->setParent(this);
    m_formCard->hide();
    delete m_layoutRoot;
    m_layoutRoot = nullptr;
    if (desktop)
        _buildDesktopLayout();
    else
        _buildMobileLayout();
    // The card is shown again once the new frame has taken it, and update() repaints the
    // background in the new layout's colour.
    m_formCard->show();
    update();
}

void LoginScreen::_setBusy(bool busy) {
    m_busy = busy;
    // Hiding m_idleArea also hides the login button, and m_busy stops Enter from starting another
    // submission.
    m_idleArea->setVisible(!busy);
    m_busyIndicator->setVisible(busy);
}

void LoginScreen::_setPasswordHidden(bool hidden) {
    m_passwordHidden = hidden;
    m_password->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    const QColor c = theme::rgb(theme::kBrand);
    // The trailing action shows the eye while the password is hidden and the crossed eye while it
    // is shown. Its tooltip and text name what a click will do.
    m_toggle->setIcon(Icons::icon(
        hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), c, 20));
    const QString tip = hidden ? QStringLiteral("Afficher") : QStringLiteral("Masquer");
    m_toggle->setToolTip(tip);
    m_toggle->setText(tip);
}

void LoginScreen::_showError(QLabel* label, const std::optional<QString>& message) {
    label->setText(message.value_or(QString()));
    label->setVisible(message.has_value());
    // Red border while the field is in error.
    QLineEdit* field = label == m_identifierError ? m_identifier : m_password;
    theme::setStyleProperty(field, "error", message.has_value());
}

QCoro::Task<void> LoginScreen::_submit() {
    // Focus is taken only from a widget inside this screen.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    const auto idError = LoginForm::validateIdentifier(m_identifier->text());
    const auto pwError = LoginForm::validatePassword(m_password->text());
    _showError(m_identifierError, idError);
    _showError(m_passwordError, pwError);
    // Both fields are checked and their messages shown before returning, so the user sees every
    // problem at once.
    if (idError || pwError) co_return;

    _setBusy(true);
    // The values are read once before awaiting: the identifier trimmed, the password as typed.
    const QString identifier = LoginForm::identifierToSend(m_identifier->text());
    const QString password = m_password->text();
    // The screen may be deleted while login is awaited. self then becomes null, and the coroutine
    // stops before touching members.
    QPointer<LoginScreen> self(this);
    bool ok = false;
    try {
        co_await m_backend->login(identifier, password);
        ok = true;
    } catch (...) {
        // Whatever went wrong, the user reads the same sentence; the log keeps why.
        qCWarning(lcUi).noquote() << "login failed:" << errorText(std::current_exception());
    }
    if (!self) co_return;
    if (ok) {
        // The callback may delete this screen, hence the second check before leaving busy mode.
        if (m_onLoggedIn) m_onLoggedIn();
        if (self) _setBusy(false);
        co_return;
    }
    _setBusy(false);
    // On failure, the busy state ends before the dialog, so the form is usable again behind it.
    co_await _showMessageDialog();
}

QCoro::Task<void> LoginScreen::_showMessageDialog() {
    DialogSpec spec;
    spec.objectName = QStringLiteral("loginFailureDialog");
    spec.title = QString::fromUtf8(LoginForm::kFailureTitle);
    spec.text = QString::fromUtf8(LoginForm::kFailureText);
    spec.titleColor = theme::rgb(theme::kBrandDark);
    spec.buttonColor = theme::rgb(theme::kBrandDark);
    spec.cornerRadius = 20;
    spec.buttons = {{QStringLiteral("OK"), DialogButton::Kind::filled}};
    co_await Dialogs::message(this, spec);
}

void LoginScreen::_showForgotPasswordHint() {
    // The host comes from websiteUrl() through LoginForm, and the bar stays for
    // MessageBar::kLongMs.
    MessageBar::show(this, LoginForm::forgotPasswordMessage(websiteUrl()), MessageBar::kLongMs);
}

}  // namespace zivora
