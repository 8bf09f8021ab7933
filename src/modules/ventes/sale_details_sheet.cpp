/*
 * Builds a scrolling sheet for one sale from the data given at construction: header lines, payment
 * and cash lines from SalesHistoryRules, a grid of sold lines with an optional profit column, the
 * total, and reprint and refund buttons. The widget tree is built once in the constructor; fitTo
 * then sizes the dialog from the content's height for the chosen width, and sizeHint reports that
 * fitted size. Reprinting runs as a coroutine guarded by m_reprinting, which disables both buttons
 * while the backend prints. A refund click closes the sheet and emits refundRequested with a copy
 * of the sale.
 */
#include "modules/ventes/sale_details_sheet.h"

#include "core/errors.h"
#include "modules/ventes/sales_format.h"
#include "modules/ventes/sales_history_rules.h"
#include "shared_ui/fonts.h"
#include "shared_ui/message_bar.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zivora {

using salesformat::money;

namespace {

// Every label word-wraps by default; the money cells of the lines grid turn it back off so amounts
// stay on one line.
QLabel* textLabel(const QString& text, QWidget* parent, int size = 14, int weight = 400,
                  const char* tone = "body", const char* name = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setFont(Fonts::text(size, weight));
    l->setProperty("tone", QString::fromLatin1(tone));
    l->setWordWrap(true);
    if (name) l->setObjectName(QString::fromLatin1(name));
    return l;
}

// A zero profit takes the positive tone.
const char* profitTone(double profit) {
    return profit >= 0 ? "profitPositive" : "profitNegative";
}

}  // namespace

// With WA_DeleteOnClose the sheet is deleted after it closes, which is why _reprint checks a
// QPointer after its await. Sizing to the window happens only when a parent is given.
SaleDetailsSheet::SaleDetailsSheet(SaleWithClient sale, SaleDetailsData details, bool showProfits,
                                   bool mayRefund, std::shared_ptr<SalesHistoryBackend> backend,
                                   QWidget* parent)
    : QDialog(parent),
      m_sale(std::move(sale)),
      m_showProfits(showProfits),
      m_mayRefund(mayRefund),
      m_backend(std::move(backend)),
      m_details(std::move(details)) {
    setObjectName(QStringLiteral("saleDetailsSheet"));
    setWindowTitle(QStringLiteral("Détail de la vente"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = _buildContent(m_details);
    scroll->setWidget(m_content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    if (parent) fitTo(parent->window());
}

// E.g. a 1024×768 window gives width min(560, max(280, 1000)) = 560 and a height of the content's
// height at 560 plus 8, capped at 652 (85 %) and raised to at least 200; a 300 px wide window
// still gets 280. Without a window an 800×600 area is assumed.
void SaleDetailsSheet::fitTo(const QWidget* window) {
    const QSize area = window ? window->size() : QSize(800, 600);
    const int w = std::min(560, std::max(280, area.width() - 24));
    QLayout* content = m_content->layout();
    const int wanted = (content->hasHeightForWidth() ? content->heightForWidth(w)
                                                     : m_content->sizeHint().height()) +
                       8;
    const int h = std::min(wanted, static_cast<int>(area.height() * 0.85));
    m_fitted = QSize(w, std::max(200, h));
    resize(m_fitted);
}

// Refund state, payment and cash lines are each added only when their rules return non-empty text,
// so a plain cash sale may show none of them.
QWidget* SaleDetailsSheet::_buildContent(const SaleDetailsData& details) {
    const Sale& s = m_sale.sale;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("saleDetailsContent"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(8);

    col->addWidget(textLabel(QStringLiteral("Détail de la vente"), content, 20, 700, "title"));
    col->addWidget(
        textLabel(salesformat::saleTypeLabel(s.type), content, 15, 600, "body", "detailsType"));
    const QString when =
        salesformat::dateText(s.date) + QStringLiteral(" · ") + salesformat::timeText(s.date);
    col->addWidget(textLabel(when, content, 13, 400, "muted", "detailsDate"));

    const QString refund = SalesHistoryRules::refundStateLine(s);
    if (!refund.isEmpty())
        col->addWidget(textLabel(refund, content, 14, 600, "error", "detailsRefund"));

    const QStringList payments = SalesHistoryRules::paymentLines(s, details.payments);
    if (!payments.isEmpty()) {
        auto* box = textLabel(payments.join(QLatin1Char('\n')), content, 14, 400, "body",
                              "detailsPayments");
        col->addWidget(box);
    }
    const QString cash = SalesHistoryRules::cashLine(s);
    if (!cash.isEmpty()) col->addWidget(textLabel(cash, content, 14, 400, "body", "detailsCash"));

    col->addSpacing(6);
    col->addWidget(_buildLines(details.lines));
    col->addSpacing(6);

    auto* totalRow = new QHBoxLayout;
    totalRow->addWidget(textLabel(QStringLiteral("Total vente"), content, 15, 600, "title"));
    auto* total = textLabel(money(s.total), content, 16, 700, "title", "detailsTotal");
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totalRow->addWidget(total);
    col->addLayout(totalRow);

    if (m_showProfits) {
        const double profit = SalesHistoryRules::totalProfit(details.lines);
        auto* profitRow = new QHBoxLayout;
        profitRow->addWidget(textLabel(QStringLiteral("Bénéfice estimé"), content, 14, 600));
        auto* value =
            textLabel(money(profit), content, 15, 700, profitTone(profit), "detailsProfit");
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        profitRow->addWidget(value);
        col->addLayout(profitRow);
        col->addWidget(
            textLabel(QStringLiteral("Bénéfice = total vendu − (prix d'achat × quantité)"), content,
                      12, 400, "muted", "detailsProfitNote"));
    }

    col->addSpacing(10);
    m_reprint = new QPushButton(QStringLiteral("Réimprimer ticket"), content);
    m_reprint->setObjectName(QStringLiteral("reprintButton"));
    m_reprint->setProperty("variant", QStringLiteral("outline"));
    connect(m_reprint, &QPushButton::clicked, this, [this] {
        // A click while a reprint is running is ignored.
        if (!m_reprinting) (void)_reprint();
    });
    col->addWidget(m_reprint);

    // The refund button exists only when refunds are allowed and the sale is not fully refunded;
    // otherwise m_refund stays null, which _setReprinting checks.
    if (m_mayRefund && !s.isFullyRefunded()) {
        m_refund = new QPushButton(SalesHistoryRules::refundButtonText(s), content);
        m_refund->setObjectName(QStringLiteral("refundButton"));
        m_refund->setProperty("variant", QStringLiteral("danger"));
        connect(m_refund, &QPushButton::clicked, this, [this] {
            // The sale is copied before accept() closes the sheet, so the emitted value does not
            // read the sheet's members after closing.
            const SaleWithClient sale = m_sale;
            accept();
            Q_EMIT refundRequested(sale);
        });
        col->addWidget(m_refund);
    }
    col->addStretch(1);
    return content;
}

// With no lines, a single muted label replaces the grid. Otherwise row 0 holds the headers and
// each line follows from row 1; column 0 stretches, the profit column appears only when profits
// are shown, and the line total is unit price times quantity, e.g. 250 × 3 = 750.
QWidget* SaleDetailsSheet::_buildLines(const std::vector<SaleDetailView>& lines) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("detailsLines"));
    if (lines.empty()) {
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(textLabel(QStringLiteral("Aucun détail enregistré."), box, 14, 400, "muted",
                               "detailsNoLines"));
        return box;
    }
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    QStringList headers{QStringLiteral("Produit"), QStringLiteral("Qté"), QStringLiteral("Total")};
    if (m_showProfits) headers << QStringLiteral("Bénéf.");
    for (int c = 0; c < headers.size(); ++c) {
        auto* h = textLabel(headers[c], box, 12, 600, "muted");
        h->setObjectName(QStringLiteral("linesHeader%1").arg(c));
        if (c > 0) h->setAlignment(Qt::AlignRight);
        grid->addWidget(h, 0, c);
    }
    int row = 1;
    for (const auto& line : lines) {
        auto* name = textLabel(line.productName + QStringLiteral("\nP.U. ") + money(line.unitPrice),
                               box, 14, 500, "body");
        name->setObjectName(QStringLiteral("lineName"));
        grid->addWidget(name, row, 0);
        auto* qty = textLabel(QString::number(line.quantity), box, 14, 400, "body");
        qty->setAlignment(Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(qty, row, 1);
        auto* sum = textLabel(money(line.unitPrice * static_cast<double>(line.quantity)), box, 14,
                              500, "body");
        sum->setAlignment(Qt::AlignRight | Qt::AlignTop);
        sum->setWordWrap(false);
        grid->addWidget(sum, row, 2);
        if (m_showProfits) {
            const double profit = line.profit();
            auto* p = textLabel(money(profit), box, 14, 500, profitTone(profit), "lineProfit");
            p->setAlignment(Qt::AlignRight | Qt::AlignTop);
            p->setWordWrap(false);
            grid->addWidget(p, row, 3);
        }
        ++row;
    }
    return box;
}

// The refund button is disabled as well, so the sheet cannot be closed for a refund in the middle
// of a print.
void SaleDetailsSheet::_setReprinting(bool on) {
    m_reprinting = on;
    m_reprint->setText(on ? QStringLiteral("Réimpression...")
                          : QStringLiteral("Réimprimer ticket"));
    m_reprint->setEnabled(!on);
    if (m_refund) m_refund->setEnabled(!on);
}

// The receipt is rebuilt from the data read at opening, not reloaded. Errors thrown by the backend
// are caught and turned into text for the message bar instead of leaving the coroutine.
QCoro::Task<void> SaleDetailsSheet::_reprint() {
    if (m_reprinting) co_return;
    QPointer<SaleDetailsSheet> self(this);
    _setReprinting(true);
    // The lines and payments the sheet shows, as they were read when it opened.
    const EscPosReceiptData receipt =
        SalesHistoryRules::receiptFor(m_sale, m_details.lines, m_details.payments);
    // A local copy of the shared pointer keeps the backend alive through the await even if the
    // sheet is deleted meanwhile.
    std::shared_ptr<SalesHistoryBackend> backend = m_backend;
    QString error;
    bool ok = false;
    try {
        co_await backend->printReceipt(receipt);
        ok = true;
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // If the sheet was closed and deleted while printing, nothing is shown and no member is
    // touched.
    if (!self) co_return;
    MessageBar::show(this, ok ? QStringLiteral("Ticket reimprimé avec succès.")
                              : QStringLiteral("Impossible de réimprimer: ") + error);
    _setReprinting(false);
}

}  // namespace zivora
