/*
 * Shows and edits the receipt's company information through a stacked widget with three pages:
 * loading (index 0), the form (1) and a load error with a retry button (2). The load runs from the
 * constructor, fills the fields and switches to the form, or to the error page on failure. A
 * chosen logo is copied into the backend's logo folder at once, but its path, like every field, is
 * stored only when "Enregistrer" saves. The flags m_loading, m_loadFailed and m_saving keep a save
 * from running while loading, after a failed load, or twice at once.
 */
#include "modules/settings/company_info_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "modules/settings/image_picker.h"
#include "shared_ui/card.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/page_states.h"
#include "shared_ui/progress_indicators.h"
#include "shared_ui/theme.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zivora {

namespace {

// Widest the centred form column grows, in pixels.
constexpr int kMaxColumnWidth = 760;

QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(Fonts::text(13, 600));
    l->setProperty("tone", QStringLiteral("caption"));
    return l;
}

QLineEdit* lineField(const QString& name, const QString& hint, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(name);
    f->setPlaceholderText(hint);
    f->setFont(Fonts::text(15));
    return f;
}

// Several lines, up to three visible before it scrolls.
QPlainTextEdit* multiLineField(const QString& name, const QString& hint, QWidget* parent) {
    auto* f = new QPlainTextEdit(parent);
    f->setObjectName(name);
    f->setPlaceholderText(hint);
    f->setFont(Fonts::text(15));
    // Tab moves to the next field instead of inserting a tab character.
    f->setTabChangesFocus(true);
    const int line = QFontMetrics(f->font()).lineSpacing();
    // The height is fixed at three lines plus room for the frame, so longer text scrolls instead
    // of growing the field.
    f->setFixedHeight(3 * line + 26);
    return f;
}

// An on/off switch: a track with a knob, blue when on.
class SwitchBox : public QCheckBox {
public:
    explicit SwitchBox(QWidget* parent) : QCheckBox(parent) {}
    // 46 by 28 holds the 44 by 22 track drawn at (1, 3) with one pixel on each side and three
    // above and below.
    QSize sizeHint() const override { return {46, 28}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Any point in the widget toggles it, not only the area the style would use for a check box
    // indicator.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track(1, 3, 44, 22);
        const bool on = isChecked();
        QColor fill = on ? theme::rgb(theme::kPrimary) : QColor(0xD1D5DB);
        // A disabled switch keeps its colour at half opacity.
        if (!isEnabled()) fill.setAlphaF(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(track, 11, 11);
        p.setBrush(Qt::white);
        // The track spans x 1 to 45, so the 18-pixel knob sits at 25 when on and at 3 when off,
        // two pixels in from either end.
        const qreal x = on ? track.right() - 20 : track.left() + 2;
        p.drawEllipse(QRectF(x, track.top() + 2, 18, 18));
        // The focus ring is drawn one pixel outside the track with slightly larger corners.
        if (hasFocus()) {
            p.setPen(QPen(theme::withAlpha(theme::kPrimary, 0.5), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 12, 12);
        }
    }
};

// A switch row: the title and its explanation, the control at the right.
QCheckBox* switchRow(const QString& name, const QString& title, const QString& subtitle,
                     QVBoxLayout* column, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QLabel* t = nullptr;
    // makeTitleBlock hands back the title label through t, which setBuddy below relies on.
    auto* texts = makeTitleBlock(title, subtitle, parent, &t);
    row->addLayout(texts, 1);
    auto* box = new SwitchBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(title);
    box->setCursor(Qt::PointingHandCursor);
    row->addWidget(box, 0, Qt::AlignVCenter);
    // Ties the title label to the switch, so the label's shortcut moves focus to it.
    t->setBuddy(box);
    column->addLayout(row);
    return box;
}

}  // namespace

CompanyInfoScreen::CompanyInfoScreen(std::shared_ptr<CompanyInfoBackend> backend, bool pushed,
                                     QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)) {
    setObjectName(QStringLiteral("companyInfoScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    auto* loadingPage = makeLoadingPage(m_stack, LoadingPlacement::centred);
    // Pages are added in the order that fixes their indices: loading 0, form 1, load error 2, used
    // by _load and the retry button.
    m_stack->addWidget(loadingPage);
    m_stack->addWidget(_buildForm(pushed));
    m_stack->addWidget(_buildLoadError());
    m_stack->setCurrentIndex(0);
    (void)_load();
}

// An empty form saved over settings that exist but could not be read would wipe
// them: the page says so and offers to read them again instead.
QWidget* CompanyInfoScreen::_buildLoadError() {
    auto* page = new QWidget(m_stack);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch(1);
    m_loadError = new QLabel(page);
    m_loadError->setObjectName(QStringLiteral("loadErrorText"));
    m_loadError->setFont(Fonts::text(15, 500));
    m_loadError->setProperty("tone", QStringLiteral("error"));
    m_loadError->setAlignment(Qt::AlignCenter);
    m_loadError->setWordWrap(true);
    column->addWidget(m_loadError);
    m_retry = new QPushButton(QStringLiteral("Réessayer"), page);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setIcon(Icons::icon(QStringLiteral("refresh"), Qt::white, 20));
    connect(m_retry, &QPushButton::clicked, this, [this] {
        // Back to the loading page before reading again, so the error text does not stay up while
        // waiting.
        m_stack->setCurrentIndex(0);
        (void)_load();
    });
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return page;
}

CompanyInfoScreen::~CompanyInfoScreen() = default;

QWidget* CompanyInfoScreen::_buildForm(bool pushed) {
    const ScrolledColumn scrolled = makeScrolledColumn(m_stack, kMaxColumnWidth, 6);
    auto* scroll = scrolled.scroll;
    auto* columnWidget = scrolled.column;
    auto* column = scrolled.layout;

    // The title is shown only when the screen is not pushed.
    if (!pushed) {
        auto* title = new QLabel(QStringLiteral("Infos entreprise"), columnWidget);
        title->setFont(Fonts::text(22, 700));
        title->setProperty("tone", QStringLiteral("title"));
        column->addWidget(title);
    }
    auto* intro = new QLabel(
        QStringLiteral("Ces informations sont imprimées sur le ticket de vente."), columnWidget);
    intro->setFont(Fonts::text(14));
    intro->setProperty("tone", QStringLiteral("body"));
    intro->setWordWrap(true);
    column->addWidget(intro);
    column->addSpacing(10);

    const QColor iconColor = theme::rgb(theme::kTextMuted);
    column->addWidget(caption(QStringLiteral("Nom de l'entreprise"), columnWidget));
    m_header = lineField(QStringLiteral("companyHeaderField"),
                         QStringLiteral("Affiché en tête du ticket"), columnWidget);
    column->addWidget(m_header);
    column->addSpacing(8);
    column->addWidget(caption(QStringLiteral("Téléphone (optionnel)"), columnWidget));
    m_phone = lineField(QStringLiteral("companyPhoneField"), QStringLiteral("Ex: +509 12 34 56 78"),
                        columnWidget);
    m_phone->addAction(Icons::icon(QStringLiteral("phone"), iconColor, 20),
                       QLineEdit::LeadingPosition);
    // Hints that only dialable characters are expected.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    column->addWidget(m_phone);
    column->addSpacing(8);
    auto* addressCaption = new QHBoxLayout;
    addressCaption->setSpacing(6);
    addressCaption->addWidget(Icons::label(QStringLiteral("place"), 18, iconColor, columnWidget));
    addressCaption->addWidget(caption(QStringLiteral("Adresse (optionnel)"), columnWidget), 1);
    column->addLayout(addressCaption);
    m_address = multiLineField(QStringLiteral("companyAddressField"),
                               QStringLiteral("Rue, ville..."), columnWidget);
    column->addWidget(m_address);
    column->addSpacing(8);
    column->addWidget(caption(QStringLiteral("Pied de page / message"), columnWidget));
    m_footer = multiLineField(QStringLiteral("companyFooterField"),
                              QStringLiteral("Merci pour votre achat..."), columnWidget);
    column->addWidget(m_footer);
    column->addSpacing(12);
    column->addWidget(_buildLogoCard(columnWidget));
    column->addSpacing(14);

    m_save = new QPushButton(QStringLiteral("Enregistrer"), columnWidget);
    m_save->setObjectName(QStringLiteral("companySaveButton"));
    m_save->setFont(Fonts::text(15, 600));
    m_save->setIcon(Icons::icon(QStringLiteral("save"), Qt::white, 20));
    m_save->setIconSize(QSize(20, 20));
    m_save->setCursor(Qt::PointingHandCursor);
    // The small indicator that takes the icon's place while saving.
    auto* inButton = new QHBoxLayout(m_save);
    inButton->setContentsMargins(18, 0, 0, 0);
    m_saveProgress = new CircularProgress(18, 2, Qt::white, m_save);
    m_saveProgress->hide();
    inButton->addWidget(m_saveProgress, 0, Qt::AlignVCenter);
    inButton->addStretch(1);
    connect(m_save, &QPushButton::clicked, this, [this] { (void)_save(); });
    column->addWidget(m_save);
    column->addStretch(1);
    return scroll;
}

QWidget* CompanyInfoScreen::_buildLogoCard(QWidget* parent) {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("logoCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);
    // Starts as "Logo: aucun" until _load sets the saved path.
    m_logoLabel = new QLabel(logoText(std::nullopt), card);
    m_logoLabel->setObjectName(QStringLiteral("logoName"));
    m_logoLabel->setFont(Fonts::text(15, 600));
    m_logoLabel->setProperty("tone", QStringLiteral("title"));
    m_logoLabel->setWordWrap(true);
    column->addWidget(m_logoLabel);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_pick = new QPushButton(QStringLiteral("Choisir image"), card);
    m_pick->setObjectName(QStringLiteral("pickLogoButton"));
    m_pick->setProperty("variant", QStringLiteral("outline"));
    m_pick->setFont(Fonts::text(14, 600));
    m_pick->setIcon(Icons::icon(QStringLiteral("image"), theme::rgb(theme::kPrimary), 20));
    m_pick->setCursor(Qt::PointingHandCursor);
    connect(m_pick, &QPushButton::clicked, this, [this] { (void)_pickLogo(); });
    row->addWidget(m_pick);
    m_removeLogo = new QToolButton(card);
    m_removeLogo->setObjectName(QStringLiteral("removeLogoButton"));
    m_removeLogo->setIcon(Icons::icon(QStringLiteral("delete"), theme::rgb(theme::kDanger), 22));
    m_removeLogo->setIconSize(QSize(22, 22));
    m_removeLogo->setMinimumSize(40, 40);
    m_removeLogo->setToolTip(QStringLiteral("Supprimer"));
    m_removeLogo->setAccessibleName(QStringLiteral("Supprimer"));
    m_removeLogo->setCursor(Qt::PointingHandCursor);
    // Shown by _setLogoPath only while a logo path is set.
    m_removeLogo->hide();
    // Clears only the path kept by the screen; the copied file stays on disk and the change is
    // stored only by a save.
    connect(m_removeLogo, &QToolButton::clicked, this, [this] { _setLogoPath(std::nullopt); });
    row->addWidget(m_removeLogo);
    row->addStretch(1);
    column->addLayout(row);
    m_printLogo = switchRow(QStringLiteral("printLogoSwitch"), QStringLiteral("Imprimer le logo"),
                            QStringLiteral("Désactiver si l'imprimante affiche des caractères "
                                           "incorrects."),
                            column, card);
    m_autoCut =
        switchRow(QStringLiteral("autoCutSwitch"), QStringLiteral("Coupe papier automatique"),
                  QStringLiteral("À laisser désactivé si l'impression démarre puis se "
                                 "bloque sur certains POS."),
                  column, card);
    return card;
}

void CompanyInfoScreen::paintEvent(QPaintEvent*) {
    // Fills the whole screen with the theme's background colour.
    QPainter(this).fillRect(rect(), theme::rgb(theme::kBackground));
}

QString CompanyInfoScreen::logoText(const std::optional<QString>& path) {
    // A missing or blank path reads "Logo: aucun"; otherwise only the file name is shown, so
    // "/x/receipt_assets/receipt_logo.png" reads "Logo: receipt_logo.png".
    if (!path || path->trimmed().isEmpty()) return QStringLiteral("Logo: aucun");
    return QStringLiteral("Logo: ") + QFileInfo(*path).fileName();
}

void CompanyInfoScreen::_setLogoPath(std::optional<QString> path) {
    // A blank path is turned into no path, so the remove button hides and a save stores an empty
    // optional.
    if (path && path->trimmed().isEmpty()) path.reset();
    m_logoPath = std::move(path);
    m_logoLabel->setText(logoText(m_logoPath));
    m_removeLogo->setVisible(m_logoPath.has_value());
}

// Locks the save button while saving, changes its text and shows the spinner in place of the icon;
// m_saving is what _save checks.
void CompanyInfoScreen::_setSaving(bool saving) {
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("Enregistrement...") : QStringLiteral("Enregistrer"));
    m_save->setIcon(saving ? QIcon() : Icons::icon(QStringLiteral("save"), Qt::white, 20));
    m_saveProgress->setVisible(saving);
}

QCoro::Task<void> CompanyInfoScreen::_load() {
    QPointer<CompanyInfoScreen> self(this);
    // A copy of the shared pointer keeps the backend alive across the await even if the screen is
    // destroyed meanwhile.
    const std::shared_ptr<CompanyInfoBackend> backend = m_backend;
    // Set before the await so a save clicked during the load is turned away.
    m_loading = true;
    std::optional<ReceiptPrintSettings> settings;
    QString failure;
    try {
        settings = co_await backend->getReceiptSettings();
    } catch (...) {
        failure = errorText(std::current_exception());
        qCWarning(lcUi).noquote() << "company info: load:" << failure;
    }
    if (!self) co_return;
    m_loading = false;
    // Failure is judged by whether settings arrived; a failed load blocks saving, so an empty form
    // cannot overwrite settings that exist but could not be read.
    m_loadFailed = !settings.has_value();
    if (m_loadFailed) {
        m_loadError->setText(QStringLiteral("Impossible de lire les informations enregistrées: ") +
                             failure);
        m_stack->setCurrentIndex(2);
        co_return;
    }
    m_header->setText(settings->headerText);
    m_phone->setText(settings->phoneText);
    m_address->setPlainText(settings->addressText);
    m_footer->setPlainText(settings->footerText);
    // Goes through _setLogoPath so a blank saved path is treated as no logo and the remove button
    // is shown or hidden to match.
    _setLogoPath(settings->logoPath);
    m_printLogo->setChecked(settings->printLogoImage);
    m_autoCut->setChecked(settings->autoCut);
    m_stack->setCurrentIndex(1);
}

QCoro::Task<void> CompanyInfoScreen::_pickLogo() {
    QPointer<CompanyInfoScreen> self(this);
    const std::shared_ptr<CompanyInfoBackend> backend = m_backend;
    std::optional<QString> chosen;
    QString failure;
    try {
        chosen = co_await ImagePicker::pickImage(this);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    // No failure and no choice means the picker was cancelled: nothing changes and no message is
    // shown.
    if (failure.isEmpty() && !chosen) co_return;
    QString target;
    if (failure.isEmpty()) {
        try {
            // The copy happens now, on this thread, before any save; only the returned target path
            // is kept.
            target = copyReceiptLogo(*chosen, backend->logoFolder());
        } catch (...) {
            failure = errorText(std::current_exception());
        }
    }
    if (!failure.isEmpty()) {
        qCWarning(lcUi).noquote() << "company info: logo:" << failure;
        // On any failure the current logo path is left unchanged.
        MessageBar::show(this, QStringLiteral("Impossible de choisir l'image: ") + failure);
        co_return;
    }
    _setLogoPath(target);
}

QCoro::Task<void> CompanyInfoScreen::_save() {
    // Turns away a save while one is running, while loading, or after a failed load.
    if (m_saving || m_loading || m_loadFailed) co_return;
    QPointer<CompanyInfoScreen> self(this);
    const std::shared_ptr<CompanyInfoBackend> backend = m_backend;
    _setSaving(true);
    ReceiptPrintSettings values;
    values.addressText = m_address->toPlainText();
    values.footerText = m_footer->toPlainText();
    values.headerText = m_header->text();
    values.phoneText = m_phone->text();
    // Values are read from the widgets before the await, so edits made while saving are not part
    // of this save.
    values.logoPath = m_logoPath;
    values.printLogoImage = m_printLogo->isChecked();
    values.autoCut = m_autoCut->isChecked();
    QString failure;
    try {
        co_await backend->saveReceiptSettings(std::move(values));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure.isEmpty()) {
        MessageBar::show(this, QStringLiteral("Informations entreprise enregistrées."));
    } else {
        qCWarning(lcUi).noquote() << "company info: save:" << failure;
        MessageBar::show(this, QStringLiteral("Erreur: ") + failure);
    }
    // Called on success and on failure alike, but only if the screen still exists.
    _setSaving(false);
}

}  // namespace zivora
