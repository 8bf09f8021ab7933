/*
 * Builds the announcements page as a four-page stack (loading, error, empty, list) whose order
 * matches the Body enum, and fills it from the backend. The constructor builds every page, shows
 * the current state and starts a load. _load fetches the items and marks them all seen. It then
 * either stores them and rebuilds the cards or records an error text. _updateBody picks the
 * visible page from m_loading, m_error and m_items. Loaded items take precedence, so a failed
 * refresh keeps the old list on screen.
 */
#include "modules/settings/announcements_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "shared_ui/card.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/page_states.h"
#include "shared_ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zivora {

namespace {
// Caps the width of the scrolled card column so cards do not stretch across wide windows.
constexpr int kMaxColumnWidth = 760;

// The stretches of 1 above and 2 below place the content a little above the vertical centre. The
// icon and action are optional, but the 12-pixel gap before the text is added even without an
// icon.
QWidget* centredMessage(QWidget* parent, QWidget* icon, QLabel* text, QWidget* action = nullptr) {
    auto* w = new QWidget(parent);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    if (icon) column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    if (action) {
        column->addSpacing(12);
        column->addWidget(action, 0, Qt::AlignHCenter);
    }
    column->addStretch(2);
    return w;
}
}  // namespace

// Pages must be added in Body order (loading 0, error 1, empty 2, list 3), because body() and
// _updateBody cast directly between the enum and the stack index.
AnnouncementsScreen::AnnouncementsScreen(std::shared_ptr<AnnouncementsBackend> backend,
                                         QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)) {
    setObjectName(QStringLiteral("announcementsScreen"));
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("announcementsRefresh"));
    m_refresh->setIcon(Icons::icon(QStringLiteral("refresh"), theme::rgb(theme::kText), 24));
    m_refresh->setIconSize(QSize(24, 24));
    m_refresh->setMinimumSize(40, 40);
    m_refresh->setToolTip(QStringLiteral("Actualiser"));
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->hide();  // shown once placed in a top bar
    // The returned task is dropped; the coroutine protects itself with a QPointer after its await.
    connect(m_refresh, &QToolButton::clicked, this, [this] { (void)_load(); });
    auto* reload = new QShortcut(QKeySequence::Refresh, this);
    // The shortcut checks m_loading itself because, unlike the button, it is never disabled during
    // a load.
    connect(reload, &QShortcut::activated, this, [this] {
        if (!m_loading) (void)_load();
    });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    auto* loadingPage = makeLoadingPage(m_stack, LoadingPlacement::centred);
    m_stack->addWidget(loadingPage);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("announcementsError"));
    m_errorLabel->setFont(Fonts::text(15, 500));
    m_errorLabel->setProperty("tone", QStringLiteral("body"));
    m_retry = new QPushButton(QStringLiteral("Réessayer"), this);
    m_retry->setObjectName(QStringLiteral("announcementsRetry"));
    m_retry->setCursor(Qt::PointingHandCursor);
    m_retry->setFont(Fonts::text(15, 600));
    connect(m_retry, &QPushButton::clicked, this, [this] { (void)_load(); });
    // The label text is filled from m_error on every _updateBody call.
    m_stack->addWidget(centredMessage(m_stack, nullptr, m_errorLabel, m_retry));

    auto* emptyText = new QLabel(QStringLiteral("Aucune nouveauté pour le moment."), this);
    emptyText->setObjectName(QStringLiteral("announcementsEmpty"));
    emptyText->setFont(Fonts::text(15, 500));
    emptyText->setProperty("tone", QStringLiteral("muted"));
    m_stack->addWidget(centredMessage(m_stack,
                                      Icons::label(QStringLiteral("campaign"), 56,
                                                   theme::withAlpha(theme::kTextMuted, 0.6), this),
                                      emptyText));

    // Cards are added to m_list, the inner layout of this scrolled column.
    const ScrolledColumn scrolled = makeScrolledColumn(m_stack, kMaxColumnWidth, 10);
    auto* scroll = scrolled.scroll;
    m_list = scrolled.layout;
    m_stack->addWidget(scroll);

    // m_loading starts true, so the loading page shows from the first paint.
    _updateBody();
    (void)_load();
}

AnnouncementsScreen::~AnnouncementsScreen() = default;

AnnouncementsScreen::Body AnnouncementsScreen::body() const {
    return static_cast<Body>(m_stack->currentIndex());
}

// Returns an empty string for a missing or invalid timestamp. Otherwise the value is converted to
// local time and formatted as day/month/year with a 24-hour clock, using a fixed locale so the
// result does not follow system settings.
QString AnnouncementsScreen::dateLine(const AppAnnouncementItem& item) {
    if (!item.publishedAt || !item.publishedAt->isValid()) return QString();
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(item.publishedAt->toLocalTime(), QStringLiteral("dd/MM/yyyy HH:mm"));
}

// Fills the whole widget with the theme background on every paint.
void AnnouncementsScreen::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), theme::rgb(theme::kBackground));
}

// The date label is added only when dateLine is non-empty. The body text can be selected with the
// mouse for copying.
QWidget* AnnouncementsScreen::_buildCard(const AppAnnouncementItem& item, QWidget* parent) {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("announcementCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(Icons::label(QStringLiteral("campaign"), 22, theme::rgb(theme::kPrimary), card),
                    0, Qt::AlignTop);
    auto* title = new QLabel(item.title, card);
    title->setObjectName(QStringLiteral("announcementTitle"));
    title->setFont(Fonts::text(16, 700));
    title->setProperty("tone", QStringLiteral("title"));
    title->setWordWrap(true);
    head->addWidget(title, 1);
    column->addLayout(head);
    const QString date = dateLine(item);
    if (!date.isEmpty()) {
        auto* d = new QLabel(date, card);
        d->setObjectName(QStringLiteral("announcementDate"));
        d->setFont(Fonts::text(12));
        d->setProperty("tone", QStringLiteral("muted"));
        column->addWidget(d);
    }
    auto* body = new QLabel(item.body, card);
    body->setObjectName(QStringLiteral("announcementBody"));
    body->setFont(Fonts::text(14));
    body->setProperty("tone", QStringLiteral("body"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(body);
    return card;
}

void AnnouncementsScreen::_showItems() {
    // Taking index 0 until null empties the layout, including the previous trailing stretch.
    // Widgets go through deleteLater, while the layout item wrapper is deleted at once.
    while (QLayoutItem* old = m_list->takeAt(0)) {
        if (QWidget* w = old->widget()) w->deleteLater();
        delete old;
    }
    // Cards are parented to the widget that owns the list layout.
    QWidget* parent = m_list->parentWidget();
    for (const AppAnnouncementItem& item : m_items) m_list->addWidget(_buildCard(item, parent));
    // The trailing stretch keeps cards packed at the top; the removal loop above discards it on
    // the next rebuild.
    m_list->addStretch(1);
}

// With items present, the list shows even while loading or after an error. With no items, loading
// wins over error, and error wins over empty. For example, a refresh that fails with an empty list
// shows the error page.
void AnnouncementsScreen::_updateBody() {
    m_refresh->setEnabled(!m_loading);
    m_errorLabel->setText(m_error);
    Body b = Body::list;
    if (m_items.empty()) {
        if (m_loading)
            b = Body::loading;
        else if (!m_error.isEmpty())
            b = Body::error;
        else
            b = Body::empty;
    }
    m_stack->setCurrentIndex(static_cast<int>(b));
}

// The backend is copied into a local shared_ptr so it outlives the await even if the screen is
// destroyed. The QPointer reports that destruction.
QCoro::Task<void> AnnouncementsScreen::_load() {
    QPointer<AnnouncementsScreen> self(this);
    const auto backend = m_backend;
    m_loading = true;
    m_error.clear();
    _updateBody();
    std::vector<AppAnnouncementItem> items;
    bool failed = false;
    try {
        items = co_await backend->fetchAnnouncements();
        // An exception from markAllSeen is also treated as a failure, and the fetched items are
        // then dropped.
        backend->markAllSeen(items);
    } catch (...) {
        failed = true;
        qCWarning(lcUi).noquote() << "announcements:"
                                  << zivora::errorText(std::current_exception());
    }
    // If the screen was deleted during the await, no member may be touched.
    if (!self) co_return;
    // On failure m_items is left as it was, so any earlier list stays visible.
    if (failed) {
        m_error = QStringLiteral("Impossible de charger les nouveautés.");
    } else {
        m_items = std::move(items);
        _showItems();
    }
    // The flag is cleared after both outcomes so the refresh button and F5 work again.
    m_loading = false;
    _updateBody();
}

}  // namespace zivora
