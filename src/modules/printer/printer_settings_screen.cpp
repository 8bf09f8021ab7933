/*
 * Builds the printer settings page as cards in a scrolled column and keeps the widgets in step
 * with a few saved fields: the mode, whether Bluetooth and network printers are saved, and the
 * drawer settings. Each change runs as a coroutine that returns at once while m_busy is set, runs
 * its backend call through _runLocked, updates the saved fields only on success, and then calls
 * _refresh, the one place the widgets are set from those fields. _load fills the fields at
 * construction and on F5. Every coroutine keeps a QPointer and a copy of the backend, so the
 * screen may be destroyed while a call is pending.
 */
#include "modules/printer/printer_settings_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "modules/printer/printer_settings_form.h"
#include "shared_ui/card.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/page_states.h"
#include "shared_ui/progress_indicators.h"
#include "shared_ui/theme.h"
#include "shared_ui/toggle_switch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace zivora {

namespace {

// The content column is capped at this width in pixels.
constexpr int kMaxColumnWidth = 760;
// The colour of the Wi-Fi icon once a network printer is saved.
constexpr QRgb kSavedGreen = 0x15803D;

// The label helpers parent each label to the given widget, which then owns it.
QLabel* cardTitle(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(Fonts::text(16, 700));
    l->setProperty("tone", QStringLiteral("title"));
    l->setWordWrap(true);
    return l;
}

QLabel* bodyText(const QString& text, QWidget* parent, const char* tone = "muted") {
    auto* l = new QLabel(text, parent);
    l->setFont(Fonts::text(13));
    l->setProperty("tone", QString::fromLatin1(tone));
    l->setWordWrap(true);
    return l;
}

QLabel* fieldCaption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(Fonts::text(13, 600));
    l->setProperty("tone", QStringLiteral("caption"));
    return l;
}

}  // namespace

// When pushed is true the page's own title is left out. Every card is built before _refresh runs,
// because _refresh touches each control.
PrinterSettingsScreen::PrinterSettingsScreen(std::shared_ptr<PrinterSettingsBackend> backend,
                                             bool pushed, QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)) {
    setObjectName(QStringLiteral("printerSettingsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_loadingBar =
        new LinearProgress(3, theme::rgb(theme::kPrimary), theme::rgb(theme::kTrack), this);
    m_loadingBar->setObjectName(QStringLiteral("printerLoadingBar"));
    outer->addWidget(m_loadingBar);

    const ScrolledColumn scrolled = makeScrolledColumn(this, kMaxColumnWidth, 14);
    auto* scroll = scrolled.scroll;
    outer->addWidget(scroll, 1);
    auto* columnWidget = scrolled.column;
    auto* column = scrolled.layout;

    if (!pushed) {
        auto* title = new QLabel(QStringLiteral("Imprimante"), columnWidget);
        title->setFont(Fonts::text(22, 700));
        title->setProperty("tone", QStringLiteral("title"));
        column->addWidget(title);
    }
    column->addWidget(_buildModeCard());
    column->addWidget(_buildNetworkCard());
    column->addWidget(_buildDrawerCard());
    column->addWidget(_buildBluetoothPart());
    column->addStretch(1);

    // Pulling down reloads on phones; F5 does it here.
    auto* reload = new QShortcut(QKeySequence::Refresh, this);
    // F5 is ignored while a load or a change is running, so a reload never overlaps either one.
    connect(reload, &QShortcut::activated, this, [this] {
        if (!m_loading && !m_busy) (void)_load();
    });
    // The first _refresh shows the defaults; _load then shows the loading bar and fills in the
    // saved values.
    _refresh();
    (void)_load();
}

PrinterSettingsScreen::~PrinterSettingsScreen() = default;

QWidget* PrinterSettingsScreen::_buildModeCard() {
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("printModeCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(cardTitle(QStringLiteral("Mode d’impression"), card));
    column->addWidget(bodyText(
        QStringLiteral("Auto : Bluetooth si déjà enregistré (Android), sinon réseau, sinon PDF "
                       "bureau."),
        card));
    column->addWidget(fieldCaption(QStringLiteral("Priorité"), card));
    m_modeBox = new QComboBox(card);
    m_modeBox->setObjectName(QStringLiteral("printModeBox"));
    m_modeBox->setFont(Fonts::text(15));
    m_modeBox->setAccessibleName(QStringLiteral("Priorité"));
    for (const auto& [mode, label] : PrinterSettingsForm::modeChoices())
        m_modeBox->addItem(label, static_cast<int>(mode));
    // activated fires only on the user's choice, not on the setCurrentIndex call in _refresh, so
    // refreshing never triggers a save; an item with no data is ignored.
    connect(m_modeBox, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_modeBox->itemData(index);
        if (!data.isValid()) return;
        (void)_setMode(static_cast<ThermalPrintMode>(data.toInt()));
    });
    column->addWidget(m_modeBox);
    // The status text is set by _refresh from the saved flags.
    m_status = new QLabel(card);
    m_status->setObjectName(QStringLiteral("printerStatusLine"));
    m_status->setFont(Fonts::text(13, 500));
    m_status->setProperty("tone", QStringLiteral("body"));
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    return card;
}

QWidget* PrinterSettingsScreen::_buildNetworkCard() {
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("networkPrinterCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    // The pixmap is set by _refresh: green when a network printer is saved, muted otherwise.
    m_wifiIcon = new QLabel(card);
    m_wifiIcon->setObjectName(QStringLiteral("networkPrinterIcon"));
    m_wifiIcon->setFixedSize(24, 24);
    head->addWidget(m_wifiIcon, 0, Qt::AlignTop);
    head->addWidget(cardTitle(QStringLiteral("Imprimante réseau (ESC/POS)"), card), 1);
    column->addLayout(head);
    column->addWidget(bodyText(QStringLiteral("Adresse IP de l’imprimante Wi\u2011Fi / Ethernet "
                                              "(port raw 9100 par défaut)."),
                               card));

    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    auto* hostColumn = new QVBoxLayout;
    hostColumn->setSpacing(6);
    hostColumn->addWidget(fieldCaption(QStringLiteral("Adresse IP / hôte"), card));
    m_host = new QLineEdit(card);
    m_host->setObjectName(QStringLiteral("printerHostField"));
    m_host->setPlaceholderText(QStringLiteral("192.168.1.50"));
    m_host->setFont(Fonts::text(15));
    m_host->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    hostColumn->addWidget(m_host);
    fields->addLayout(hostColumn, 3);
    auto* portColumn = new QVBoxLayout;
    portColumn->setSpacing(6);
    portColumn->addWidget(fieldCaption(QStringLiteral("Port"), card));
    m_port = new QLineEdit(card);
    m_port->setObjectName(QStringLiteral("printerPortField"));
    m_port->setPlaceholderText(QStringLiteral("9100"));
    m_port->setFont(Fonts::text(15));
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    m_port->setMinimumWidth(90);
    portColumn->addWidget(m_port);
    fields->addLayout(portColumn, 1);
    column->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_save = new QPushButton(QStringLiteral("Enregistrer"), card);
    m_save->setObjectName(QStringLiteral("printerSaveButton"));
    m_save->setProperty("variant", QStringLiteral("outline"));
    m_save->setFont(Fonts::text(15, 600));
    m_save->setCursor(Qt::PointingHandCursor);
    connect(m_save, &QPushButton::clicked, this, [this] { (void)_saveNetwork(); });
    m_test = new QPushButton(QStringLiteral("Tester"), card);
    m_test->setObjectName(QStringLiteral("printerTestButton"));
    m_test->setFont(Fonts::text(15, 600));
    m_test->setCursor(Qt::PointingHandCursor);
    m_test->setIcon(Icons::icon(QStringLiteral("print"), Qt::white, 20));
    connect(m_test, &QPushButton::clicked, this, [this] { (void)_testNetwork(); });
    buttons->addWidget(m_save, 1);
    buttons->addWidget(m_test, 1);
    column->addLayout(buttons);

    // The forget button is shown by _refresh only while a network printer is saved.
    m_forget = new QPushButton(QStringLiteral("Oublier l’imprimante réseau"), card);
    m_forget->setObjectName(QStringLiteral("printerForgetButton"));
    m_forget->setProperty("variant", QStringLiteral("link"));
    m_forget->setFont(Fonts::text(14, 600));
    m_forget->setCursor(Qt::PointingHandCursor);
    m_forget->setIcon(Icons::icon(QStringLiteral("delete"), theme::rgb(theme::kPrimary), 18));
    connect(m_forget, &QPushButton::clicked, this, [this] { (void)_clearNetwork(); });
    column->addWidget(m_forget, 0, Qt::AlignLeft);
    return card;
}

QWidget* PrinterSettingsScreen::_buildDrawerCard() {
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("cashDrawerCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(cardTitle(QStringLiteral("Tiroir-caisse"), card));

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // makeTitleBlock fills title through this pointer; it is used as the switch's buddy just
    // below.
    QLabel* title = nullptr;
    row->addLayout(makeTitleBlock(QStringLiteral("Ouvrir le tiroir-caisse"),
                                  QStringLiteral("Impulsion envoyée par l'imprimante ticket après "
                                                 "chaque vente payée en espèces"),
                                  card, &title),
                   1);
    m_drawerSwitch = new ToggleSwitch(card);
    m_drawerSwitch->setObjectName(QStringLiteral("cashDrawerSwitch"));
    m_drawerSwitch->setAccessibleName(QStringLiteral("Ouvrir le tiroir-caisse"));
    title->setBuddy(m_drawerSwitch);
    row->addWidget(m_drawerSwitch, 0, Qt::AlignVCenter);
    column->addLayout(row);
    // clicked passes the switch's new state, and one field of the saved settings is changed. The
    // switch has already flipped, so when the save is refused or fails, _refresh puts it back to
    // m_drawer.enabled.
    connect(m_drawerSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        CashDrawerSettings next = m_drawer;
        next.enabled = on;
        (void)_saveDrawer(next);
    });

    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    auto* pinColumn = new QVBoxLayout;
    pinColumn->setSpacing(6);
    pinColumn->addWidget(fieldCaption(QStringLiteral("Broche du tiroir"), card));
    m_drawerPin = new QComboBox(card);
    m_drawerPin->setObjectName(QStringLiteral("cashDrawerPinBox"));
    m_drawerPin->setFont(Fonts::text(15));
    m_drawerPin->setAccessibleName(QStringLiteral("Broche du tiroir"));
    // Each item's data is its pin number, which _refresh looks up with findData.
    for (const int pin : cash_drawer::kPins)
        m_drawerPin->addItem(QStringLiteral("Broche %1").arg(pin), pin);
    // The pin box follows the same pattern as the switch: the saved settings are copied with only
    // the pin changed.
    connect(m_drawerPin, &QComboBox::activated, this, [this](int index) {
        CashDrawerSettings next = m_drawer;
        next.pin = m_drawerPin->itemData(index).toInt();
        (void)_saveDrawer(next);
    });
    pinColumn->addWidget(m_drawerPin);
    controls->addLayout(pinColumn, 1);
    m_drawerTest = new QPushButton(QStringLiteral("Tester le tiroir"), card);
    m_drawerTest->setObjectName(QStringLiteral("cashDrawerTestButton"));
    m_drawerTest->setProperty("variant", QStringLiteral("outline"));
    m_drawerTest->setFont(Fonts::text(15, 600));
    m_drawerTest->setCursor(Qt::PointingHandCursor);
    connect(m_drawerTest, &QPushButton::clicked, this, [this] { (void)_testDrawer(); });
    controls->addWidget(m_drawerTest, 1, Qt::AlignBottom);
    column->addLayout(controls);
    return card;
}

QWidget* PrinterSettingsScreen::_buildBluetoothPart() {
    auto* part = new QWidget(this);
    auto* column = new QVBoxLayout(part);
    column->setContentsMargins(4, 4, 4, 0);
    column->setSpacing(6);
    auto* heading = new QLabel(QStringLiteral("Bluetooth (Android)"), part);
    heading->setFont(Fonts::text(15, 700));
    heading->setProperty("tone", QStringLiteral("caption"));
    column->addWidget(heading);
    auto* text = bodyText(PrinterSettingsForm::bluetoothMessage(), part);
    text->setObjectName(QStringLiteral("bluetoothMessage"));
    column->addWidget(text);
    return part;
}

// Fills the whole screen with the theme's background colour before the children paint.
void PrinterSettingsScreen::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), theme::rgb(theme::kBackground));
}

// Every change to the busy flag is followed by a refresh, so the controls are disabled for the
// whole call.
void PrinterSettingsScreen::_setBusy(bool busy) {
    m_busy = busy;
    _refresh();
}

// While busy, every control is disabled; loading shows the bar but leaves the controls enabled.
// The mode and pin boxes move only when the saved value is among their items; otherwise they keep
// their current index.
void PrinterSettingsScreen::_refresh() {
    m_loadingBar->setVisible(m_loading);
    const bool enabled = !m_busy;
    m_modeBox->setEnabled(enabled);
    m_host->setEnabled(enabled);
    m_port->setEnabled(enabled);
    m_save->setEnabled(enabled);
    m_test->setEnabled(enabled);
    m_forget->setEnabled(enabled);
    m_forget->setVisible(m_networkSaved);
    m_drawerSwitch->setEnabled(enabled);
    m_drawerSwitch->setChecked(m_drawer.enabled);
    m_drawerPin->setEnabled(enabled);
    m_drawerTest->setEnabled(enabled);
    const int pinIndex = m_drawerPin->findData(m_drawer.pin);
    if (pinIndex >= 0) m_drawerPin->setCurrentIndex(pinIndex);
    const int index = m_modeBox->findData(static_cast<int>(m_mode));
    if (index >= 0) m_modeBox->setCurrentIndex(index);
    m_status->setText(PrinterSettingsForm::statusLine(m_bluetoothSaved, m_networkSaved));
    m_wifiIcon->setPixmap(
        Icons::pixmap(QStringLiteral("wifi"), 24,
                      m_networkSaved ? QColor(kSavedGreen) : theme::rgb(theme::kTextMuted)));
}

// The backend pointer is copied so the backend stays alive if the screen is destroyed during the
// await. A failed load is logged, keeps the previous fields and still clears the loading state.
QCoro::Task<void> PrinterSettingsScreen::_load() {
    QPointer<PrinterSettingsScreen> self(this);
    const std::shared_ptr<PrinterSettingsBackend> backend = m_backend;
    m_loading = true;
    _refresh();
    std::optional<SavedPrinterSettings> saved;
    try {
        saved = co_await backend->load();
    } catch (...) {
        qCWarning(lcUi).noquote() << "printer settings: load:"
                                  << errorText(std::current_exception());
    }
    // The screen may have been destroyed while the load was pending; nothing of it is touched
    // after that.
    if (!self) co_return;
    if (saved) {
        m_bluetoothSaved = saved->bluetoothSaved;
        m_mode = saved->mode;
        m_host->setText(saved->host.value_or(QString()));
        m_port->setText(QString::number(saved->port));
        // Counted as saved only when a host is present and not empty.
        m_networkSaved = saved->host.has_value() && !saved->host->isEmpty();
        m_drawer = saved->drawer;
    }
    m_loading = false;
    _refresh();
}

// The call is always a named object before the co_await: GCC 12 frees the captures of
// a lambda temporary inside a co_await expression too early.
QCoro::Task<std::optional<QString>> PrinterSettingsScreen::_runLocked(
    const char* what, std::function<QCoro::Task<void>()> call) {
    // Returns nullopt when the screen was destroyed during the call, and callers then return
    // without touching members. An empty string means success; any other string is the error text.
    QPointer<PrinterSettingsScreen> self(this);
    _setBusy(true);
    QString failure;
    try {
        co_await call();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return std::nullopt;
    if (!failure.isEmpty()) qCWarning(lcUi).noquote() << "printer settings:" << what << failure;
    // The flag is cleared without a refresh; every caller calls _refresh itself once it has
    // updated its fields.
    m_busy = false;
    co_return failure;
}

// The mode is stored only on success; after a failure, _refresh moves the box back to the previous
// m_mode.
QCoro::Task<void> PrinterSettingsScreen::_setMode(ThermalPrintMode mode) {
    if (m_busy) co_return;
    const std::shared_ptr<PrinterSettingsBackend> backend = m_backend;
    std::function<QCoro::Task<void>()> call = [backend, mode]() -> QCoro::Task<void> {
        co_await backend->savePrintMode(mode);
    };
    const std::optional<QString> failure = co_await _runLocked("mode:", std::move(call));
    if (!failure) co_return;
    if (failure->isEmpty()) {
        m_mode = mode;
    } else {
        MessageBar::show(this, QStringLiteral("Erreur: ") + *failure);
    }
    _refresh();
}

// Saving an empty host counts as having no network printer: m_networkSaved becomes false and the
// message reports it as cleared.
QCoro::Task<void> PrinterSettingsScreen::_saveNetwork() {
    if (m_busy) co_return;
    const std::shared_ptr<PrinterSettingsBackend> backend = m_backend;
    const QString host = m_host->text().trimmed();
    const int port = PrinterSettingsForm::readPort(m_port->text());
    std::function<QCoro::Task<void>()> call = [backend, host, port]() -> QCoro::Task<void> {
        co_await backend->saveNetworkPrinter(host, port);
    };
    const std::optional<QString> failure = co_await _runLocked("network printer:", std::move(call));
    if (!failure) co_return;
    if (failure->isEmpty()) {
        m_networkSaved = !host.isEmpty();
        MessageBar::show(this, PrinterSettingsForm::savedMessage(host, port));
    } else {
        MessageBar::show(this, QStringLiteral("Enregistrement impossible : ") + *failure);
    }
    _refresh();
}

// saved is captured by reference, which holds because this frame awaits _runLocked until the call
// ends. An empty host throws before any save, so saved stays false; a save that succeeds followed
// by a failed print leaves saved true and shows the failure.
QCoro::Task<void> PrinterSettingsScreen::_testNetwork() {
    if (m_busy) co_return;
    const std::shared_ptr<PrinterSettingsBackend> backend = m_backend;
    const QString host = m_host->text().trimmed();
    const int port = PrinterSettingsForm::readPort(m_port->text());
    bool saved = false;
    std::function<QCoro::Task<void>()> call = [backend, host, port, &saved]() -> QCoro::Task<void> {
        if (host.isEmpty()) throw AppException(PrinterSettingsForm::emptyHostMessage());
        // Saved first: a failed test still leaves the typed printer for the next try.
        co_await backend->saveNetworkPrinter(host, port);
        saved = true;
        co_await backend->testPrint(host, port);
    };
    const std::optional<QString> failure = co_await _runLocked("test ticket:", std::move(call));
    if (!failure) co_return;
    // Only ever set to true here; a failed test never marks the printer as unsaved.
    if (saved) m_networkSaved = true;
    MessageBar::show(this, failure->isEmpty() ? QStringLiteral("Test d’impression envoyé.")
                                              : QStringLiteral("Échec du test : ") + *failure);
    _refresh();
}

// On success the fields return to their empty state: no host, port 9100.
QCoro::Task<void> PrinterSettingsScreen::_clearNetwork() {
    if (m_busy) co_return;
    const std::shared_ptr<PrinterSettingsBackend> backend = m_backend;
    std::function<QCoro::Task<void>()> call = [backend]() -> QCoro::Task<void> {
        co_await backend->clearNetworkPrinter();
    };
    const std::optional<QString> failure = co_await _runLocked("forget:", std::move(call));
    if (!failure) co_return;
    if (failure->isEmpty()) {
        m_host->clear();
        m_port->setText(QStringLiteral("9100"));
        m_networkSaved = false;
        MessageBar::show(this, QStringLiteral("Imprimante réseau supprimée."));
    } else {
        MessageBar::show(this, QStringLiteral("Erreur: ") + *failure);
    }
    _refresh();
}

// The new settings become m_drawer only once the backend has saved them.
QCoro::Task<void> PrinterSettingsScreen::_saveDrawer(CashDrawerSettings settings) {
    if (m_busy) {
        _refresh();  // the switch shows what is saved, not the refused click
        co_return;
    }
    const std::shared_ptr<PrinterSettingsBackend> backend = m_backend;
    std::function<QCoro::Task<void>()> call = [backend, settings]() -> QCoro::Task<void> {
        co_await backend->saveCashDrawer(settings);
    };
    const std::optional<QString> failure = co_await _runLocked("cash drawer:", std::move(call));
    if (!failure) co_return;
    if (failure->isEmpty()) {
        m_drawer = settings;
    } else {
        MessageBar::show(this, QStringLiteral("Enregistrement impossible : ") + *failure);
    }
    _refresh();
}

// The pin tested is the one the pin box shows, and the host and port are read from the fields as
// typed, not from the saved values.
QCoro::Task<void> PrinterSettingsScreen::_testDrawer() {
    if (m_busy) co_return;
    const std::shared_ptr<PrinterSettingsBackend> backend = m_backend;
    const QString host = m_host->text().trimmed();
    const int port = PrinterSettingsForm::readPort(m_port->text());
    const int pin = m_drawerPin->currentData().toInt();
    bool saved = false;
    std::function<QCoro::Task<void>()> call = [backend, host, port, pin,
                                               &saved]() -> QCoro::Task<void> {
        if (host.isEmpty()) throw AppException(PrinterSettingsForm::emptyHostMessage());
        // As the test ticket: the typed printer stays saved for the next try.
        co_await backend->saveNetworkPrinter(host, port);
        saved = true;
        co_await backend->testCashDrawer(host, port, pin);
    };
    const std::optional<QString> failure = co_await _runLocked("drawer test:", std::move(call));
    if (!failure) co_return;
    // As with the test ticket, the printer counts as saved once the save inside the call has
    // succeeded, whatever the drawer test then did.
    if (saved) m_networkSaved = true;
    MessageBar::show(
        this, failure->isEmpty()
                  ? QStringLiteral("Impulsion envoyée au tiroir-caisse (broche %1).").arg(pin)
                  : QStringLiteral("Échec du test du tiroir : ") + *failure);
    _refresh();
}

}  // namespace zivora
