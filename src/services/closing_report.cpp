/*
 * Builds a cash session's closing report as a list of styled rows, then renders those same rows
 * three ways: ESC/POS bytes for the 32-column thermal printer, a page painted at 80 mm width, and
 * a one-page PDF. rows() alone decides the content. escPosBytes and paintPage only map each Style
 * to alignment, weight and spacing, after printing the shop's header and address taken from the
 * receipt settings. The PDF is produced in two passes of paintPage: one with no painter to measure
 * the height, then one that paints on a page of exactly that height. Amounts, dates and character
 * sanitising reuse the sale ticket builder's helpers, so the report reads like a ticket.
 */
#include "services/closing_report.h"

#include "core/errors.h"
#include "data/models/models.h"
#include "services/esc_pos_encoder.h"
#include "services/esc_pos_receipt_builder.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace zivora::closing_report {

namespace {

using Row = ClosingReportRow;
using Style = ClosingReportRow::Style;

QString htg(double amount) {
    return EscPosReceiptBuilder::_formatHtg(amount);
}

// A signed amount: the receipt's form with a hyphen before what leaves the drawer.
QString signedHtg(double amount) {
    // Rounds to cents first, so tiny values do not show a sign. For example, -0.004 rounds to
    // -0.0, and the `rounded == 0` test turns that into 0.0 with no hyphen. -12.345 rounds away
    // from zero to -12.35 and prints as a hyphen followed by the amount for 12.35.
    const double rounded = std::round(amount * 100.0) / 100.0;
    if (rounded < 0) return QStringLiteral("-") + htg(-rounded);
    return htg(rounded == 0 ? 0.0 : rounded);
}

QString when(const QString& stored) {
    // Parses the stored timestamp and formats it the way sale tickets show their date.
    return EscPosReceiptBuilder::_formatSaleDate(EscPosReceiptBuilder::_parseSaleDate(stored));
}

QString methodLabel(const QString& code) {
    // The credit-refund code gets its own label before the lookup; a code without a known label is
    // shown as the raw code.
    if (code == QLatin1String(cashcodes::creditRefund)) return QStringLiteral("Crédit");
    const QString label = SalePaymentMethods::labelOf(code);
    return label.isEmpty() ? code : label;
}

// Short, so that the reason and the amount share the ticket's 32 columns.
QString movementTitle(const QString& type) {
    if (type == QLatin1String(cashcodes::cashIn)) return QStringLiteral("Entrée");
    if (type == QLatin1String(cashcodes::cashOut)) return QStringLiteral("Sortie");
    if (type == QLatin1String(cashcodes::refund)) return QStringLiteral("Remboursement");
    if (type == QLatin1String(cashcodes::clientDebtPayment)) return QStringLiteral("Dette client");
    // Any type not matched above, the supplier payment included, is titled "Fournisseur".
    return QStringLiteral("Fournisseur");
}

// Only these three types are shown negative; cash-in, client debt payments and any other type are
// shown as positive.
bool leavesDrawer(const QString& type) {
    return type == QLatin1String(cashcodes::cashOut) || type == QLatin1String(cashcodes::refund) ||
           type == QLatin1String(cashcodes::supplierPayment);
}

}  // namespace

std::vector<ClosingReportRow> rows(const CashSessionReport& report) {
    const CashSession& s = report.session;
    const CashSessionFigures& f = report.figures;
    std::vector<Row> out;
    const auto pair = [&out](const QString& left, const QString& right) {
        out.push_back({Style::pair, left, right});
    };
    out.push_back({Style::title, QStringLiteral("Rapport de clôture"), {}});
    out.push_back({Style::centre, QStringLiteral("Caisse : ") + s.appareilNom, {}});
    out.push_back({Style::blank, {}, {}});
    pair(QStringLiteral("Ouverture"), when(s.ouverteLe));
    pair(QStringLiteral("Par"), s.ouvertePar);
    // An open session has no closing time or closing user, so one bold line stands in for both.
    if (s.isOpen()) {
        out.push_back({Style::strong, QStringLiteral("Session encore ouverte"), {}});
    } else {
        pair(QStringLiteral("Fermeture"), when(s.fermeeLe.value_or(QString())));
        pair(QStringLiteral("Par"), s.fermeePar.value_or(QString()));
    }
    out.push_back({Style::rule, {}, {}});
    pair(QStringLiteral("Ventes"), QString::number(f.salesCount));
    pair(QStringLiteral("Total des ventes"), htg(f.salesTotal));
    pair(QStringLiteral("Ventes à crédit"), QString::number(f.creditSalesCount));
    pair(QStringLiteral("Montant à crédit"), htg(f.creditSalesTotal));
    pair(QStringLiteral("Remboursements"), QString::number(f.refundsCount));

    out.push_back({Style::rule, {}, {}});
    out.push_back({Style::heading, QStringLiteral("Par moyen de paiement"), {}});
    if (f.byMethod.empty()) out.push_back({Style::centre, QStringLiteral("Aucun paiement"), {}});
    // One pair per method, in byMethod's own order.
    for (const auto& [code, amount] : f.byMethod) pair(methodLabel(code), htg(amount));

    out.push_back({Style::rule, {}, {}});
    out.push_back({Style::heading, QStringLiteral("Mouvements de caisse"), {}});
    if (report.movements.empty())
        out.push_back({Style::centre, QStringLiteral("Aucun mouvement"), {}});
    for (const CashMovement& m : report.movements) {
        QString left = movementTitle(m.type);
        // A movement not made in cash gets its method in brackets after the title.
        if (m.moyen != QLatin1String(SalePaymentMethods::cash))
            left += QStringLiteral(" (") + methodLabel(m.moyen) + QLatin1Char(')');
        const QString reason = m.motif.trimmed();
        // A reason that merely repeats the title is left out, so "Sortie: Sortie" never appears.
        if (!reason.isEmpty() && reason != movementTitle(m.type))
            left += QStringLiteral(": ") + reason;
        // The stored amount is signed by its type here: a refund of 250 goes through
        // signedHtg(-250) and prints with a leading hyphen.
        pair(left, signedHtg(leavesDrawer(m.type) ? -m.montant : m.montant));
    }

    out.push_back({Style::rule, {}, {}});
    out.push_back({Style::heading, QStringLiteral("Espèces"), {}});
    pair(QStringLiteral("Fond de caisse"), htg(f.openingFloat));
    pair(QStringLiteral("Ventes en espèces"), signedHtg(f.cashSales));
    pair(QStringLiteral("Remboursements"), signedHtg(-f.cashRefunds));
    pair(QStringLiteral("Entrées de caisse"), signedHtg(f.cashIn));
    pair(QStringLiteral("Sorties de caisse"), signedHtg(-f.cashOut));
    pair(QStringLiteral("Dettes clients reçues"), signedHtg(f.debtPaymentsReceived));
    pair(QStringLiteral("Paiements fournisseurs"), signedHtg(-f.supplierPayments));
    // The expected cash saved with the session takes precedence over the recomputed figure, so a
    // closed session's report shows what was recorded at closing.
    const double expected = s.especesAttendues.value_or(f.expectedCash);
    out.push_back({Style::strong, QStringLiteral("Espèces attendues"), htg(expected)});
    // The counted and difference lines appear only once cash was counted. Without a stored
    // difference it is counted minus expected: 980 counted against 1000 expected shows -20.
    if (s.especesComptees) {
        out.push_back({Style::strong, QStringLiteral("Espèces comptées"), htg(*s.especesComptees)});
        out.push_back({Style::strong, QStringLiteral("Écart"),
                       signedHtg(s.ecart.value_or(*s.especesComptees - expected))});
    }
    if (!s.autresComptes.empty()) {
        out.push_back({Style::heading, QStringLiteral("Autres moyens comptés"), {}});
        // For each other counted method, the expected line comes from the figures and the counted
        // line from the session.
        for (const auto& [code, counted] : s.autresComptes) {
            pair(methodLabel(code) + QStringLiteral(" attendu"), htg(f.expectedFor(code)));
            pair(methodLabel(code) + QStringLiteral(" compté"), htg(counted));
        }
    }

    out.push_back({Style::rule, {}, {}});
    out.push_back({Style::heading, QStringLiteral("Produits les plus vendus"), {}});
    if (report.topProducts.empty())
        out.push_back({Style::centre, QStringLiteral("Aucun produit vendu"), {}});
    // Each product line reads as "name xN", with the sold amount on the right.
    for (const SessionProductLine& p : report.topProducts)
        pair(p.name + QStringLiteral(" x") + QString::number(p.quantity), htg(p.amount));
    return out;
}

namespace {

// The text is sanitised, then anything longer than the ticket width is cut so that it fits
// exactly. With 32 columns, a 40-character title becomes its first 29 characters plus "...".
QString clip(const QString& text) {
    constexpr int columns = EscPosReceiptBuilder::columns;
    QString t = EscPosReceiptBuilder::_sanitize(text);
    if (t.size() > columns) t = t.left(columns - 3) + QStringLiteral("...");
    return t;
}

// Splits on newlines, trims and sanitises each piece, and drops empty lines; a blank setting
// yields an empty list.
QStringList settingLines(const QString& text) {
    QStringList out;
    for (const QString& piece : text.split(QLatin1Char('\n'))) {
        const QString line = EscPosReceiptBuilder::_sanitize(piece.trimmed());
        if (!line.isEmpty()) out << line;
    }
    return out;
}

}  // namespace

QByteArray escPosBytes(const CashSessionReport& report, const ReceiptPrintSettings& settings) {
    EscPosEncoder enc;
    enc.initialise();
    const QStringList header = settingLines(settings.headerText);
    // When no header text is set, a default shop name is printed in its place.
    if (header.isEmpty()) enc.row(QStringLiteral("Mon entreprise"), EscPosAlign::centre, true);
    for (const QString& line : header) enc.row(line, EscPosAlign::centre, true);
    const QString phone = EscPosReceiptBuilder::_sanitize(settings.phoneText.trimmed());
    if (!phone.isEmpty()) enc.row(phone, EscPosAlign::centre, false);
    for (const QString& line : settingLines(settings.addressText))
        enc.row(line, EscPosAlign::centre, false);
    enc.feed(1);
    // The rule is a row of hyphens as wide as the ticket.
    const QString rule(EscPosReceiptBuilder::columns, QLatin1Char('-'));
    for (const Row& r : rows(report)) {
        switch (r.style) {
            case Style::title:
                enc.row(clip(r.left.toUpper()), EscPosAlign::centre, true);
                break;
            case Style::centre:
                enc.row(clip(r.left), EscPosAlign::centre, false);
                break;
            case Style::heading:
                enc.row(clip(r.left), EscPosAlign::left, true);
                break;
            case Style::rule:
                enc.row(rule, EscPosAlign::left, false);
                break;
            case Style::blank:
                enc.feed(1);
                break;
            case Style::pair:
            case Style::strong:
                // A strong row with no right part, such as the open-session note, prints alone and
                // clipped. Every other pair or strong row goes through _padLeftRight to put both
                // parts on one line.
                enc.row(r.right.isEmpty() && r.style == Style::strong
                            ? clip(r.left)
                            : EscPosReceiptBuilder::_padLeftRight(r.left, r.right),
                        EscPosAlign::left, r.style == Style::strong);
                break;
        }
    }
    enc.feed(3);
    // The paper is cut only when the receipt setting asks for it; the three fed lines come first
    // either way.
    if (settings.autoCut) enc.cut();
    return enc.bytes();
}

// With a null painter nothing is drawn, but y advances by exactly the same steps. The returned
// height therefore matches what a painting call covers on the same device.
double paintPage(QPainter* painter, QPaintDevice& device, const CashSessionReport& report,
                 const ReceiptPrintSettings& settings) {
    // In points: 80 mm wide, 10 pt margins.
    constexpr double width = 80.0 / 25.4 * 72.0;
    constexpr double margin = 10.0;
    // Drawing is done in points and scaled to device pixels; at the PDF's 1200 dpi the scale is
    // 1200 / 72 ≈ 16.67.
    const double scale = device.logicalDpiX() / 72.0;
    QFont regular(QStringLiteral("Roboto"));
    regular.setPointSizeF(8.5);
    QFont bold = regular;
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(11);
    double y = margin;
    if (painter) {
        painter->save();
        painter->scale(scale, scale);
        painter->setPen(Qt::black);
    }
    const auto line = [&](const QString& left, const QString& right, const QFont& font,
                          Qt::Alignment align) {
        const QFontMetricsF fm(font, &device);
        // The metrics are in device pixels, so dividing by scale gives points; the factor 1.15
        // adds spacing between lines.
        const double h = fm.height() / scale * 1.15;
        if (painter) {
            painter->setFont(font);
            const QRectF box(margin, y, width - 2 * margin, h);
            if (right.isEmpty()) {
                painter->drawText(box, int(align | Qt::AlignVCenter | Qt::TextWordWrap), left);
            } else {
                painter->drawText(
                    box, int(Qt::AlignLeft | Qt::AlignVCenter),
                    fm.elidedText(left, Qt::ElideRight, (width - 2 * margin) * scale * 0.62));
                painter->drawText(box, int(Qt::AlignRight | Qt::AlignVCenter), right);
            }
        }
        y += h;
    };
    const QStringList header = settingLines(settings.headerText);
    // All header lines are joined into a single title line here, whereas the ticket prints each
    // header line on its own row.
    line(header.isEmpty() ? QStringLiteral("Mon entreprise") : header.join(QLatin1Char(' ')), {},
         title, Qt::AlignHCenter);
    for (const QString& address : settingLines(settings.addressText))
        line(address, {}, regular, Qt::AlignHCenter);
    y += 6;
    for (const Row& r : rows(report)) {
        switch (r.style) {
            case Style::title:
                line(r.left, {}, title, Qt::AlignHCenter);
                break;
            case Style::centre:
                line(r.left, {}, regular, Qt::AlignHCenter);
                break;
            case Style::heading:
                line(r.left, {}, bold, Qt::AlignLeft);
                break;
            case Style::blank:
                y += 4;
                break;
            case Style::rule:
                // A rule takes 3 pt above the line and 4 pt below it.
                y += 3;
                if (painter) painter->drawLine(QPointF(margin, y), QPointF(width - margin, y));
                y += 4;
                break;
            case Style::pair:
                line(r.left, r.right, regular, Qt::AlignLeft);
                break;
            case Style::strong:
                line(r.left, r.right, bold, Qt::AlignLeft);
                break;
        }
    }
    // The bottom margin is part of the returned height, so the PDF page ends with the same margin
    // as the top.
    y += margin;
    if (painter) painter->restore();
    return y;
}

QByteArray pdfBytes(const CashSessionReport& report, const ReceiptPrintSettings& settings) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("ZivoraPoS"));
        writer.setTitle(QStringLiteral("Rapport de clôture"));
        // Zero page margins make the page start at (0, 0), matching paintPage, which applies its
        // own 10 pt margins.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        // The first pass only measures. The height is rounded up in points and converted to
        // millimetres: 600.2 pt becomes 601 pt, about 212 mm.
        const double height = std::ceil(paintPage(nullptr, writer, report, settings));
        // ExactMatch keeps this custom size instead of letting it snap to a nearby standard page
        // size.
        if (!writer.setPageSize(QPageSize(QSizeF(80.0, height * 25.4 / 72.0), QPageSize::Millimeter,
                                          QStringLiteral("Ticket 80 mm"), QPageSize::ExactMatch)))
            throw AppException(QStringLiteral("Impossible de préparer la page du rapport PDF."));
        QPainter painter;
        if (!painter.begin(&writer))
            throw AppException(QStringLiteral("Impossible de créer le rapport PDF."));
        paintPage(&painter, writer, report, settings);
        painter.end();
    }
    return bytes;
}

QString pdfFileName(const CashSessionReport& report) {
    // An opening time that does not parse gives "rapport_cloture_session.pdf".
    const auto at = EscPosReceiptBuilder::_parseSaleDate(report.session.ouverteLe);
    const QString stamp =
        at ? at->toString(QStringLiteral("yyyyMMdd_HHmm")) : QStringLiteral("session");
    return QStringLiteral("rapport_cloture_") + stamp + QStringLiteral(".pdf");
}

}  // namespace zivora::closing_report
