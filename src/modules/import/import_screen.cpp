/*
 * Runs a step-by-step import of products or clients, with a stacked widget showing a loading page,
 * a refusal text, or a scrolling column of four cards: start, preview, progress and report. The
 * constructor builds every card once, then _start reads the manager right and moves to start or
 * refused. Each user step is a coroutine that sets m_busy, switches to a working state, awaits the
 * backend (preview, check, apply, writeTemplate) and, after the await, checks a QPointer before
 * touching members, because the screen can be destroyed meanwhile. _setState alone decides which
 * cards show and which controls are enabled, and _applyLayout re-arranges the cards for the window
 * width.
 */
#include "modules/import/import_screen.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/responsive.h"
#include "modules/import/import_file_picker.h"
#include "modules/stock/shop_format.h"
#include "shared_ui/card.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/page_states.h"
#include "shared_ui/theme.h"
#include "shared_ui/window_layout.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zivora {

namespace {

// Refusals and updates listed at most, each; the rest is counted.
constexpr int kListedAtMost = 2000;

// Groups digits the French way, so counts in messages read like the rest of the French text.
QString count(qint64 n) {
    return QLocale(QLocale::French).toString(n);
}

// Every label is word-wrapped and carries a "tone" property that styling can match on, so callers
// pick a tone instead of a colour.
QLabel* text(QWidget* parent, const QString& value, int size, int weight, const char* tone) {
    auto* l = new QLabel(value, parent);
    l->setFont(Fonts::text(size, weight));
    l->setProperty("tone", QString::fromLatin1(tone));
    l->setWordWrap(true);
    return l;
}

// A primary button gets a white icon; any other gets a primary-coloured icon and the "outline"
// variant property. The 44 pixel minimum height applies to both.
QPushButton* button(QWidget* parent, const QString& name, const QString& label, const QString& icon,
                    bool primary) {
    auto* b = new QPushButton(label, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(Icons::icon(icon, primary ? QColor(Qt::white) : theme::rgb(theme::kPrimary), 20));
    if (!primary) b->setProperty("variant", QStringLiteral("outline"));
    b->setMinimumHeight(44);
    return b;
}

// The _build methods cast layout() back to QVBoxLayout, which holds only because every card is
// made here with that layout.
Card* card(QWidget* parent, const QString& name) {
    auto* c = new Card(parent);
    c->setObjectName(name);
    auto* l = new QVBoxLayout(c);
    l->setContentsMargins(18, 16, 18, 16);
    l->setSpacing(10);
    return c;
}

}  // namespace

QString ImportScreen::title(ImportKind kind) {
    return kind == ImportKind::products ? QStringLiteral("Importer des produits")
                                        : QStringLiteral("Importer des clients");
}

// The page order is load-bearing: loading is index 0, the refusal text index 1 and the scroll area
// index 2, and _setState shows index 2 for every state that is neither loading nor refused.
ImportScreen::ImportScreen(std::shared_ptr<ImportBackend> backend, ImportKind kind,
                           std::function<void()> onDone, bool pushed, QWidget* parent)
    : QWidget(parent),
      m_backend(std::move(backend)),
      m_kind(kind),
      m_onDone(std::move(onDone)),
      m_pushed(pushed) {
    setObjectName(QStringLiteral("importScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);
    m_loading = makeLoadingPage(m_pages, LoadingPlacement::centred);
    m_pages->addWidget(m_loading);
    m_refusal = text(
        m_pages,
        QStringLiteral("Seul un administrateur peut importer des %1.").arg(ImportRules::noun(kind)),
        16, 600, "muted");
    m_refusal->setObjectName(QStringLiteral("refusalText"));
    m_refusal->setAlignment(Qt::AlignCenter);
    m_refusal->setMargin(24);
    m_pages->addWidget(m_refusal);

    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent until scroll->setWidget takes it over below.
    m_body = new QWidget;
    auto* centre = new QHBoxLayout(m_body);
    m_column = new QWidget(m_body);
    shop::addCentredColumn(centre, m_column);
    centre->setAlignment(m_column, Qt::AlignTop);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(makeScreenTitle(title(kind), pushed, m_column));
    _buildStart(m_column);
    _buildPreview(m_column);
    _buildProgress(m_column);
    _buildReport(m_column);
    column->addStretch(1);
    scroll->setWidget(m_body);
    m_pages->addWidget(scroll);

    // Called once before the first show so the field cells are placed in the grid; m_layoutClass
    // starts at -1, which forces that first placement. follow() re-runs it whenever the window's
    // layout changes.
    _applyLayout();
    WindowLayout::follow(this, [this] { _applyLayout(); });
    // The screen opens on the loading page; _start then runs without being awaited and replaces it
    // once the manager right is known.
    _setState(State::loading);
    (void)_start();
}

ImportScreen::~ImportScreen() = default;

// The help text names the required and optional columns for the kind being imported. Both buttons
// fire coroutines without awaiting them; each one checks m_manager and m_busy itself.
void ImportScreen::_buildStart(QWidget* parent) {
    m_startCard = card(parent, QStringLiteral("importStartCard"));
    auto* l = static_cast<QVBoxLayout*>(m_startCard->layout());
    const QString what = m_kind == ImportKind::products
                             ? QStringLiteral(
                                   "nom, prix d'achat et prix de vente obligatoires ; "
                                   "quantité, unité et prix par lot facultatifs")
                             : QStringLiteral("nom et téléphone obligatoires");
    l->addWidget(text(m_startCard,
                      QStringLiteral("Un classeur .xlsx ou un fichier .csv dont la première ligne "
                                     "nomme les colonnes (%1). Rien n'est enregistré avant la "
                                     "vérification de chaque ligne.")
                          .arg(what),
                      14, 500, "body"));
    // A plain QBoxLayout rather than a horizontal one, so that _applyLayout can turn it vertical
    // on a phone.
    auto* buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    m_startButtons = buttons;
    buttons->setSpacing(10);
    m_choose = button(m_startCard, QStringLiteral("chooseFileButton"),
                      QStringLiteral("Choisir un fichier…"), QStringLiteral("upload_file"), true);
    m_template = button(m_startCard, QStringLiteral("templateButton"),
                        QStringLiteral("Télécharger le modèle"), QStringLiteral("download"), false);
    buttons->addWidget(m_choose);
    buttons->addWidget(m_template);
    l->addLayout(buttons);
    connect(m_choose, &QPushButton::clicked, this, [this] { (void)_chooseFile(); });
    connect(m_template, &QPushButton::clicked, this, [this] { (void)_downloadTemplate(); });
    parent->layout()->addWidget(m_startCard);
}

// Builds one column choice per field, in ImportRules::fields order, so index f in m_choices and
// m_choiceCells is field f; _columns and _refreshPreview rely on that. The cells are not put into
// the grid here; _applyLayout places them.
void ImportScreen::_buildPreview(QWidget* parent) {
    m_previewCard = card(parent, QStringLiteral("importPreviewCard"));
    auto* l = static_cast<QVBoxLayout*>(m_previewCard->layout());
    m_fileName = text(m_previewCard, QString(), 16, 700, "title");
    m_fileName->setObjectName(QStringLiteral("fileNameText"));
    l->addWidget(m_fileName);

    m_sheetRow = new QWidget(m_previewCard);
    auto* sheetRow = new QHBoxLayout(m_sheetRow);
    sheetRow->setContentsMargins(0, 0, 0, 0);
    sheetRow->addWidget(text(m_sheetRow, QStringLiteral("Feuille"), 13, 600, "caption"));
    m_sheet = new QComboBox(m_sheetRow);
    m_sheet->setObjectName(QStringLiteral("sheetChoice"));
    m_sheet->setMinimumHeight(40);
    sheetRow->addWidget(m_sheet, 1);
    l->addWidget(m_sheetRow);
    // activated fires only on a user's pick, not when _fillChoices sets the index, so refilling
    // the list does not reopen the file. A new sheet re-reads the same file through _openFile.
    connect(m_sheet, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_preview.sheets.size())
            (void)_openFile(m_path, m_preview.sheets[index]);
    });

    l->addWidget(
        text(m_previewCard,
             QStringLiteral("Colonnes du fichier associées à chaque champ (modifiables) :"), 13,
             600, "caption"));
    m_choiceGrid = new QGridLayout;
    m_choiceGrid->setHorizontalSpacing(12);
    m_choiceGrid->setVerticalSpacing(8);
    const auto& fields = ImportRules::fields(m_kind);
    for (size_t f = 0; f < fields.size(); ++f) {
        auto* cell = new QWidget(m_previewCard);
        auto* cl = new QVBoxLayout(cell);
        cl->setContentsMargins(0, 0, 0, 0);
        cl->setSpacing(4);
        cl->addWidget(
            text(cell, fields[f].caption + (fields[f].required ? QStringLiteral(" *") : QString()),
                 13, 600, "caption"));
        auto* box = new QComboBox(cell);
        box->setObjectName(QStringLiteral("columnChoice%1").arg(f));
        box->setMinimumHeight(40);
        box->setAccessibleName(fields[f].caption);
        cl->addWidget(box);
        // Any changed column redraws the table and re-evaluates the problem text that gates the
        // check button.
        connect(box, &QComboBox::activated, this, [this] { _refreshPreview(); });
        m_choiceCells.push_back(cell);
        m_choices.push_back(box);
    }
    l->addLayout(m_choiceGrid);

    l->addWidget(text(m_previewCard,
                      QStringLiteral("Premières lignes, telles qu'elles seront lues :"), 13, 600,
                      "caption"));
    // Read-only and unselectable: it only shows how the chosen columns will be read.
    m_table = new QTableWidget(m_previewCard);
    m_table->setObjectName(QStringLiteral("previewTable"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->horizontalHeader()->setFont(Fonts::text(12, 700));
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->verticalHeader()->setFont(Fonts::text(12, 500));
    m_table->setMinimumHeight(260);
    // On a phone the table scrolls sideways rather than widening the page.
    m_table->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(m_table);

    // An empty text means the current column choice is acceptable; both _setState and
    // _refreshPreview read it to enable the check button.
    m_problem = text(m_previewCard, QString(), 13, 600, "error");
    m_problem->setObjectName(QStringLiteral("choiceProblem"));
    l->addWidget(m_problem);
    auto* row = new QHBoxLayout;
    m_check = button(m_previewCard, QStringLiteral("checkButton"),
                     QStringLiteral("Vérifier le fichier"), QStringLiteral("fact_check"), true);
    row->addStretch(1);
    row->addWidget(m_check);
    l->addLayout(row);
    connect(m_check, &QPushButton::clicked, this, [this] { (void)_checkFile(); });
    parent->layout()->addWidget(m_previewCard);
}

// The bar starts indeterminate (range 0 to 0) until _showProgress is given a positive total.
void ImportScreen::_buildProgress(QWidget* parent) {
    m_progressCard = card(parent, QStringLiteral("importProgressCard"));
    auto* l = static_cast<QVBoxLayout*>(m_progressCard->layout());
    m_progressText = text(m_progressCard, QString(), 14, 600, "body");
    m_progressText->setObjectName(QStringLiteral("progressText"));
    l->addWidget(m_progressText);
    m_progress = new QProgressBar(m_progressCard);
    m_progress->setObjectName(QStringLiteral("importProgress"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 0);
    l->addWidget(m_progress);
    parent->layout()->addWidget(m_progressCard);
}

// "Modifier les colonnes" returns to the preview without re-reading the file, since m_preview and
// the column choices are kept. The import button's label is set by _showReport from the plan.
void ImportScreen::_buildReport(QWidget* parent) {
    m_reportCard = card(parent, QStringLiteral("importReportCard"));
    auto* l = static_cast<QVBoxLayout*>(m_reportCard->layout());
    m_summary = text(m_reportCard, QString(), 15, 700, "title");
    m_summary->setObjectName(QStringLiteral("summaryText"));
    l->addWidget(m_summary);
    m_report = new QListWidget(m_reportCard);
    m_report->setObjectName(QStringLiteral("reportList"));
    m_report->setSelectionMode(QAbstractItemView::NoSelection);
    m_report->setFocusPolicy(Qt::NoFocus);
    m_report->setWordWrap(true);
    m_report->setFont(Fonts::text(13, 500));
    m_report->setMinimumHeight(240);
    l->addWidget(m_report);
    m_refusedNote = text(m_reportCard, QString(), 13, 500, "muted");
    m_refusedNote->setObjectName(QStringLiteral("refusedNote"));
    l->addWidget(m_refusedNote);
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
    m_reportButtons = row;
    row->setSpacing(10);
    m_back = button(m_reportCard, QStringLiteral("changeColumnsButton"),
                    QStringLiteral("Modifier les colonnes"), QStringLiteral("tune"), false);
    m_import = button(m_reportCard, QStringLiteral("importButton"), QString(),
                      QStringLiteral("file_download_done"), true);
    row->addStretch(1);
    row->addWidget(m_back);
    row->addWidget(m_import);
    l->addLayout(row);
    connect(m_back, &QPushButton::clicked, this, [this] { _setState(State::preview); });
    connect(m_import, &QPushButton::clicked, this, [this] { (void)_importPlan(); });
    parent->layout()->addWidget(m_reportCard);
}

// Returns null for a field index outside the choices, for example -1 or the field count.
QComboBox* ImportScreen::columnChoice(int field) const {
    return field >= 0 && field < static_cast<int>(m_choices.size())
               ? m_choices[static_cast<size_t>(field)]
               : nullptr;
}

// Direction, alignment and header mode are reapplied on every call; the grid is rebuilt only when
// the number of fields per row changes.
void ImportScreen::_applyLayout() {
    const double w = WindowLayout::widthOf(this);
    const bool desktop = Responsive::isDesktop(w);
    const int pad = static_cast<int>(Responsive::pagePadding(w));
    m_body->layout()->setContentsMargins(pad, pad, pad, pad);
    m_column->setMaximumWidth(desktop ? 1100 : static_cast<int>(Responsive::contentMaxWidth(w)));
    // The field choices: four a row on a desktop, two on a tablet, one on a phone.
    const bool phone = !desktop && !Responsive::isTablet(w);
    // A phone stacks the buttons; the table's columns keep a readable width and scroll.
    const auto direction = phone ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    m_startButtons->setDirection(direction);
    m_reportButtons->setDirection(direction);
    m_startButtons->setAlignment(phone ? Qt::Alignment() : Qt::AlignLeft);
    m_table->horizontalHeader()->setSectionResizeMode(phone ? QHeaderView::Interactive
                                                            : QHeaderView::Stretch);
    // On a phone each table column keeps 120 pixels and the table scrolls sideways.
    if (phone) m_table->horizontalHeader()->setDefaultSectionSize(120);
    const int perRow = desktop ? 4 : Responsive::isTablet(w) ? 2 : 1;
    // Skips the rebuild on resizes that stay in the same width class, which would otherwise remove
    // and re-add every cell.
    if (perRow == m_layoutClass) return;
    m_layoutClass = perRow;
    // Cells are placed row-major: with 2 per row, cell 4 goes to row 4/2 = 2, column 4%2 = 0.
    for (QWidget* cell : m_choiceCells) m_choiceGrid->removeWidget(cell);
    for (size_t i = 0; i < m_choiceCells.size(); ++i)
        m_choiceGrid->addWidget(m_choiceCells[i], static_cast<int>(i) / perRow,
                                static_cast<int>(i) % perRow);
}

// Resizes also reach _applyLayout here, besides the window-layout follower.
void ImportScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _applyLayout();
}

// Loading and refused show their own page and return before any card is touched. In the other
// states: the start card hides only while writing, the preview card shows in preview and checking,
// the progress card in reading, checking and writing, the report card only in report, and the
// column, sheet and check controls are enabled only in preview.
void ImportScreen::_setState(State state) {
    m_state = state;
    switch (state) {
        case State::loading:
            m_pages->setCurrentWidget(m_loading);
            return;
        case State::refused:
            m_pages->setCurrentWidget(m_refusal);
            return;
        default:
            m_pages->setCurrentIndex(2);
            break;
    }
    const bool working =
        state == State::reading || state == State::checking || state == State::writing;
    m_startCard->setVisible(state != State::writing);
    m_choose->setEnabled(!working);
    m_template->setEnabled(!working);
    m_previewCard->setVisible(state == State::preview || state == State::checking);
    // A choice the check cannot start from keeps it shut.
    m_check->setEnabled(state == State::preview && m_problem->text().isEmpty());
    for (QComboBox* box : m_choices) box->setEnabled(state == State::preview);
    m_sheet->setEnabled(state == State::preview);
    m_progressCard->setVisible(working);
    m_reportCard->setVisible(state == State::report);
}

// If the screen is destroyed while the right is being read, the QPointer is null and no member is
// touched. Without the right, the refusal page stays for good, since every step also checks
// m_manager.
QCoro::Task<void> ImportScreen::_start() {
    QPointer<ImportScreen> self(this);
    const bool mayManage = co_await shop::readManagerRight(m_backend->getRole());
    if (!self) co_return;
    m_manager = mayManage;
    _setState(m_manager ? State::start : State::refused);
}

// A cancelled picker or an empty path ends here without a change of state.
QCoro::Task<void> ImportScreen::_chooseFile() {
    QPointer<ImportScreen> self(this);
    if (!m_manager || m_busy) co_return;
    const auto path = co_await ImportFilePicker::pickSpreadsheet(this);
    if (!self || !path || path->isEmpty()) co_return;
    co_await _openFile(*path, QString());
}

// Remembers the state it came from so a failed read goes back there: start when a new file is
// opened, preview when a sheet is switched, with the old preview still in m_preview. A file with
// no header row goes to start and leaves m_path and m_preview as they were. m_path and m_preview
// change only after a successful read.
QCoro::Task<void> ImportScreen::_openFile(QString path, QString sheet) {
    QPointer<ImportScreen> self(this);
    if (!m_manager || m_busy) co_return;
    m_busy = true;
    const State before = m_state;
    _setState(State::reading);
    _showProgress(QStringLiteral("Lecture du fichier…"), 0, 0);
    QString failure;
    ImportPreview preview;
    try {
        preview = co_await m_backend->preview(m_kind, path, sheet);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self) co_return;
    m_busy = false;
    if (!failure.isEmpty()) {
        qCWarning(lcUi).noquote() << "import file not read:" << failure;
        MessageBar::show(this, QStringLiteral("Erreur: ") + failure);
        _setState(before == State::reading ? State::start : before);
        co_return;
    }
    if (preview.headers.isEmpty()) {
        MessageBar::show(this, QStringLiteral("Le fichier est vide."));
        _setState(State::start);
        co_return;
    }
    m_path = path;
    m_preview = std::move(preview);
    _fillChoices();
    _setState(State::preview);
}

// Each column box starts with "Aucune" (data -1), then one entry per header whose data is the
// column's index; a blank header shows as a one-based "Colonne N", so a blank third column reads
// "Colonne 3". The backend's suggested columns preselect each box, and a field past the end of
// that list gets -1, that is "Aucune".
void ImportScreen::_fillChoices() {
    m_fileName->setText(m_preview.fileName);
    m_sheet->clear();
    m_sheet->addItems(m_preview.sheets);
    // A sheet name missing from the list gives index -1, which leaves the box with no selection.
    m_sheet->setCurrentIndex(static_cast<int>(m_preview.sheets.indexOf(m_preview.sheet)));
    // The sheet row is shown only when the file has more than one sheet.
    m_sheetRow->setVisible(m_preview.sheets.size() > 1);
    for (size_t f = 0; f < m_choices.size(); ++f) {
        QComboBox* box = m_choices[f];
        box->clear();
        box->addItem(QStringLiteral("— Aucune —"), -1);
        for (qsizetype c = 0; c < m_preview.headers.size(); ++c) {
            const QString h = m_preview.headers[c];
            box->addItem(h.isEmpty() ? QStringLiteral("Colonne %1").arg(c + 1) : h,
                         static_cast<int>(c));
        }
        const int chosen = f < m_preview.columns.size() ? m_preview.columns[f] : -1;
        box->setCurrentIndex(box->findData(chosen));
    }
    _refreshPreview();
}

// One entry per field in field order: the chosen column index, or -1 for "Aucune".
ColumnChoice ImportScreen::_columns() const {
    ColumnChoice columns;
    for (QComboBox* box : m_choices) columns.push_back(box->currentData().toInt());
    return columns;
}

// The table gets one column per field and one row per preview row, and the row header shows each
// row's line number in the file. A chosen column past the end of a short row shows as empty, and
// every value is trimmed, as the check will read it.
void ImportScreen::_refreshPreview() {
    const auto& fields = ImportRules::fields(m_kind);
    const ColumnChoice columns = _columns();
    m_table->clear();
    m_table->setColumnCount(static_cast<int>(fields.size()));
    m_table->setRowCount(static_cast<int>(m_preview.rows.size()));
    QStringList captions;
    for (const ImportField& f : fields) captions.append(f.caption);
    m_table->setHorizontalHeaderLabels(captions);
    QStringList lines;
    for (size_t r = 0; r < m_preview.rows.size(); ++r) {
        const SheetRow& row = m_preview.rows[r];
        lines.append(QString::number(row.line));
        for (size_t f = 0; f < fields.size(); ++f) {
            const int c = columns[f];
            const QString value =
                c >= 0 && c < row.cells.size() ? row.cells[c].trimmed() : QString();
            m_table->setItem(static_cast<int>(r), static_cast<int>(f), new QTableWidgetItem(value));
        }
    }
    m_table->setVerticalHeaderLabels(lines);
    const QString problem = ImportRules::choiceProblem(m_kind, columns, m_preview.headers);
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    // The state test matters because _fillChoices runs this while still in reading; _setState
    // enables the button once preview is reached.
    m_check->setEnabled(problem.isEmpty() && m_state == State::preview);
}

// A total of zero or less makes the bar indeterminate. Otherwise progress is scaled to 0..1000 in
// 64-bit arithmetic and capped: 250 done of 1000 gives 250, and 1200 of 1000 gives 1000.
void ImportScreen::_showProgress(const QString& what, qint64 done, qint64 total) {
    m_progressText->setText(what);
    if (total <= 0) {
        m_progress->setRange(0, 0);
        return;
    }
    m_progress->setRange(0, 1000);
    m_progress->setValue(static_cast<int>(std::min<qint64>(1000, done * 1000 / total)));
}

// Being public, it can be called directly, so it re-tests the column choice itself instead of
// relying on the button state. A failure returns to preview with the choices intact; on success
// the report is filled before it is shown.
QCoro::Task<void> ImportScreen::_checkFile() {
    QPointer<ImportScreen> self(this);
    if (!m_manager || m_busy || m_state != State::preview) co_return;
    const ColumnChoice columns = _columns();
    if (!ImportRules::choiceProblem(m_kind, columns, m_preview.headers).isEmpty()) co_return;
    m_busy = true;
    _setState(State::checking);
    _showProgress(QStringLiteral("Vérification de chaque ligne…"), 0, 1000);
    // Captures the QPointer, not this, so a progress report after the screen is gone, or after it
    // has left checking, is dropped. The percentage uses integer division: 37 of 200 shows 18 %.
    const ImportProgress progress = [self](qint64 done, qint64 total) {
        if (self && self->m_state == State::checking)
            self->_showProgress(QStringLiteral("Vérification de chaque ligne… %1 %")
                                    .arg(total > 0 ? done * 100 / total : 0),
                                done, total);
    };
    QString failure;
    ImportPlan plan;
    try {
        plan = co_await m_backend->check(m_kind, m_path, m_preview.sheet, columns, progress);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self) co_return;
    m_busy = false;
    if (!failure.isEmpty()) {
        qCWarning(lcUi).noquote() << "import not checked:" << failure;
        MessageBar::show(this, QStringLiteral("Erreur: ") + failure);
        _setState(State::preview);
        co_return;
    }
    m_plan = std::move(plan);
    _showReport();
    _setState(State::report);
}

// Lists at most kListedAtMost refusals, then at most kListedAtMost updates, each followed by a
// count line for the rest: 2500 refusals give 2000 items plus "… et 2 500 autres lignes
// refusées.". An update reads "Ligne 12 : name — change ; change.". The list is hidden when it has
// no items, and the import button is disabled when nothing is to be written.
void ImportScreen::_showReport() {
    const qint64 refused = static_cast<qint64>(m_plan.refused.size());
    const qint64 updated = static_cast<qint64>(m_plan.updates.size());
    m_summary->setText(ImportRules::checkSummary(m_kind, m_plan.rows, m_plan.created, updated,
                                                 m_plan.unchanged, refused));

    m_report->clear();
    const QColor errorColour(0xB9, 0x1C, 0x1C);
    int listed = 0;
    for (const ImportRefusal& r : m_plan.refused) {
        if (listed++ >= kListedAtMost) break;
        auto* item = new QListWidgetItem(Icons::icon(QStringLiteral("error"), errorColour, 18),
                                         r.text, m_report);
        item->setForeground(errorColour);
    }
    if (refused > kListedAtMost)
        new QListWidgetItem(
            QStringLiteral("… et %1 autres lignes refusées.").arg(count(refused - kListedAtMost)),
            m_report);
    listed = 0;
    for (const ImportUpdate& u : m_plan.updates) {
        if (listed++ >= kListedAtMost) break;
        new QListWidgetItem(Icons::icon(QStringLiteral("edit"), theme::rgb(theme::kPrimary), 18),
                            QStringLiteral("Ligne %1 : %2 — %3.")
                                .arg(u.line)
                                .arg(u.name, u.changes.join(QStringLiteral(" ; "))),
                            m_report);
    }
    if (updated > kListedAtMost)
        new QListWidgetItem(
            QStringLiteral("… et %1 autres mises à jour.").arg(count(updated - kListedAtMost)),
            m_report);
    m_report->setVisible(m_report->count() > 0);

    const qint64 toWrite = m_plan.toWrite();
    m_refusedNote->setText(refused > 0 ? QStringLiteral("Les lignes refusées ne seront pas "
                                                        "importées : corrigez-les dans le fichier "
                                                        "pour les importer ensuite.")
                                       : QString());
    m_refusedNote->setVisible(refused > 0);
    m_import->setText(toWrite > 0
                          ? QStringLiteral("Importer ") + ImportRules::counted(m_kind, toWrite)
                          : QStringLiteral("Rien à importer"));
    m_import->setEnabled(toWrite > 0);
}

// Runs only from the report with something to write. kind is copied into the progress lambda so
// its label does not read through self. A failure returns to the report so the same plan can be
// applied again. On success it asks for a sync, clears the plan and preview, returns to start, and
// calls m_onDone last, after the screen has been reset.
QCoro::Task<void> ImportScreen::_importPlan() {
    QPointer<ImportScreen> self(this);
    if (!m_manager || m_busy || m_state != State::report || m_plan.toWrite() == 0) co_return;
    m_busy = true;
    _setState(State::writing);
    const qint64 total = m_plan.toWrite();
    const ImportKind kind = m_kind;
    _showProgress(QStringLiteral("Importation… 0 / ") + ImportRules::counted(kind, total), 0,
                  total);
    const ImportProgress progress = [self, kind](qint64 done, qint64 all) {
        if (self && self->m_state == State::writing)
            self->_showProgress(QStringLiteral("Importation… %1 / %2")
                                    .arg(count(done), ImportRules::counted(kind, all)),
                                done, all);
    };
    QString failure;
    ImportOutcome outcome;
    try {
        outcome = co_await m_backend->apply(m_plan, progress);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self) co_return;
    m_busy = false;
    if (!failure.isEmpty()) {
        // Nothing was written: the transaction rolled back whole.
        qCWarning(lcUi).noquote() << "import not written:" << failure;
        MessageBar::show(
            this, QStringLiteral("Erreur: ") + failure + QStringLiteral(" Rien n'a été importé."));
        _setState(State::report);
        co_return;
    }
    m_backend->requestSync();
    const QString done = ImportRules::doneSummary(m_kind, outcome.created, outcome.updated);
    MessageBar::show(this, done, MessageBar::kLongMs);
    m_plan = ImportPlan{};
    m_preview = ImportPreview{};
    _setState(State::start);
    if (m_onDone) m_onDone();
}

// Changes neither m_busy nor the state: the screen stays usable while the template is written. A
// failure only shows a message, and success names just the saved file, not its folder.
QCoro::Task<void> ImportScreen::_downloadTemplate() {
    QPointer<ImportScreen> self(this);
    if (!m_manager || m_busy) co_return;
    const QString suggested = m_kind == ImportKind::products
                                  ? QStringLiteral("modele_import_produits.xlsx")
                                  : QStringLiteral("modele_import_clients.xlsx");
    const auto path = co_await ImportFilePicker::pickTemplatePath(this, suggested);
    if (!self || !path || path->isEmpty()) co_return;
    QString failure;
    try {
        co_await m_backend->writeTemplate(m_kind, *path);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        MessageBar::show(this, QStringLiteral("Erreur: ") + failure);
        co_return;
    }
    MessageBar::show(this,
                     QStringLiteral("Modèle enregistré : %1").arg(QFileInfo(*path).fileName()));
}

}  // namespace zivora
