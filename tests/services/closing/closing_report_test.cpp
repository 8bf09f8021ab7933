/*
 * Checks the closing report a till prints for a cash session. closedReport builds one session with
 * three sales, a cash withdrawal and a short count, and computeSessionFigures derives its figures
 * from those rows. escPosBytes turns the report into a ticket stream, which is compared byte for
 * byte and then checked for row width, plain characters, and which sections appear for open
 * sessions and refunds. pdfBytes, paintPage and pdfFileName cover the PDF form, where the painted
 * height must grow with the content.
 */
#include "services/closing_report.h"

#include "services/printing/receipt_bytes.h"

#include <QBuffer>
#include <QPdfWriter>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using testing::dump;
using testing::hex;

// Builds one sale row for computeSessionFigures; a null method leaves paymentMethod at its
// default, so a split sale or a credit sale carries no single method.
SessionSale sale(const char* type, double total, const char* method,
                 std::vector<SalePaymentSplit> lines = {}) {
    SessionSale s;
    s.type = QString::fromLatin1(type);
    s.total = total;
    if (method) s.paymentMethod = QString::fromLatin1(method);
    s.payments = std::move(lines);
    return s;
}

// A session across midnight: a cash sale, a mixed one, a credit one, cash taken
// out for the bank, closed 250 short.
CashSessionReport closedReport() {
    CashSessionReport r;
    CashSession& s = r.session;
    s.id = QStringLiteral("s1");
    s.appareilId = QStringLiteral("till");
    s.appareilNom = QStringLiteral("Caisse 1");
    s.ouvertePar = QStringLiteral("Marie");
    s.ouverteLe = QStringLiteral("2025-03-07T22:30:00.000");
    s.fondCaisse = 1000;
    s.statut = QStringLiteral("FERMEE");
    s.fermeePar = QStringLiteral("Marie");
    s.fermeeLe = QStringLiteral("2025-03-08T01:05:00.000");
    CashMovement out;
    out.type = QStringLiteral("SORTIE");
    out.montant = 350;
    out.motif = QStringLiteral("Dépôt banque");
    r.movements = {out};
    // The figures come only from the float, the sales and the movements. Cash is 500 from the
    // first sale plus the 300 cash share of the mixed one, so expected cash is 1000 + 800 − 350 =
    // 1450. The credit sale adds 400 to the 1900 total but nothing to the drawer.
    r.figures = computeSessionFigures(1000,
                                      {sale("COMPTANT", 500, "cash"),
                                       sale("COMPTANT", 1000, nullptr,
                                            {{QStringLiteral("moncash"), 700, std::nullopt},
                                             {QStringLiteral("cash"), 300, std::nullopt}}),
                                       sale("CREDIT", 400, nullptr)},
                                      r.movements);
    // The session's expected, counted and gap fields are set to match the figures, as a closed
    // session would hold them; the open-session test clears them again.
    s.especesAttendues = r.figures.expectedCash;
    s.especesComptees = 1200;
    // 1200 − 1450 gives the −250 gap the ticket prints.
    s.ecart = 1200 - r.figures.expectedCash;
    r.topProducts = {{QStringLiteral("Riz"), 6, 1500}, {QStringLiteral("Huile végétale"), 1, 400}};
    return r;
}

// Every byte, worked out by hand from the sale ticket's rules: 32 columns, Latin-1
// without accents, one reset per row, alignment and emphasis only when they change.
TEST(ClosingReport, BytesMatchTheHandWorkedStream) {
    const ReceiptPrintSettings settings{.autoCut = true,
                                        .headerText = QStringLiteral("Boutique Élan"),
                                        .phoneText = QStringLiteral("+509 3700 1234")};
    // Every row is framed the same way: a fixed prefix, then only the commands that change the
    // style from the row before, a fixed marker, the text and a line feed. Empty commands
    // therefore mean the row keeps the previous style.
    const auto row = [](const char* commands, const char* text) {
        return hex("1B 24 00 00") + hex(commands) + hex("1C 2E") + QByteArray(text) + hex("0A");
    };
    QByteArray expected = hex("1B 40");
    // The accent in the configured shop name is dropped in print.
    expected += row("1B 61 31 1B 45 01", "Boutique Elan");
    expected += row("1B 45 00", "+509 3700 1234");
    expected += hex("1B 64 01");
    expected += row("1B 45 01", "RAPPORT DE CLOTURE");
    expected += row("1B 45 00", "Caisse : Caisse 1");
    expected += hex("1B 64 01");
    // Labels are padded so each value ends at column 32; the opening timestamp loses its T,
    // seconds and milliseconds.
    expected += row("1B 61 30", "Ouverture       2025-03-07 22:30");
    expected += row("", "Par                        Marie");
    expected += row("", "Fermeture       2025-03-08 01:05");
    expected += row("", "Par                        Marie");
    const char* rule = "--------------------------------";
    expected += row("", rule);
    expected += row("", "Ventes                         3");
    expected += row("", "Total des ventes        1900 HTG");
    expected += row("", "Ventes a credit                1");
    expected += row("", "Montant a credit         400 HTG");
    expected += row("", "Remboursements                 0");
    expected += row("", rule);
    expected += row("1B 45 01", "Par moyen de paiement");
    // Especes gathers the 500 paid in cash and the 300 cash part of the mixed sale; MonCash holds
    // the 700 from the split.
    expected += row("1B 45 00", "Especes                  800 HTG");
    expected += row("", "MonCash                  700 HTG");
    expected += row("", rule);
    expected += row("1B 45 01", "Mouvements de caisse");
    // A withdrawal prints with its reason and a negative amount.
    expected += row("1B 45 00", "Sortie: Depot banque    -350 HTG");
    expected += row("", rule);
    expected += row("1B 45 01", "Especes");
    expected += row("1B 45 00", "Fond de caisse          1000 HTG");
    expected += row("", "Ventes en especes        800 HTG");
    expected += row("", "Remboursements             0 HTG");
    expected += row("", "Entrees de caisse          0 HTG");
    expected += row("", "Sorties de caisse       -350 HTG");
    expected += row("", "Dettes clients recues      0 HTG");
    expected += row("", "Paiements fournisseurs     0 HTG");
    // The expected line switches to the same commands as the section titles. They stay in effect
    // through the counted and gap rows until the rule's row switches back.
    expected += row("1B 45 01", "Especes attendues       1450 HTG");
    expected += row("", "Especes comptees        1200 HTG");
    expected += row("", "Ecart                   -250 HTG");
    expected += row("1B 45 00", rule);
    expected += row("1B 45 01", "Produits les plus vendus");
    expected += row("1B 45 00", "Riz x6                  1500 HTG");
    expected += row("", "Huile vegetale x1        400 HTG");
    expected += hex("1B 64 03");
    expected += hex("0A 0A 0A 0A 0A 1D 56 30");

    const QByteArray bytes = closing_report::escPosBytes(closedReport(), settings);
    EXPECT_EQ(bytes, expected) << "got:\n"
                               << dump(bytes).toStdString() << "\nwanted:\n"
                               << dump(expected).toStdString();
}

// Long names and accented or typographic characters must be cut and reduced so that no printed
// text passes 32 columns or leaves printable ASCII.
TEST(ClosingReport, EveryPrintedRowFitsTheTicketAndIsPlainText) {
    CashSessionReport r = closedReport();
    r.session.appareilNom = QStringLiteral("Caisse du rez-de-chaussée côté marché «Nord»");
    r.movements.front().motif = QStringLiteral("Achat petit matériel pour la boutique — urgent");
    r.topProducts.front().name = QStringLiteral("Savon de lessive parfumé à la lavande 500 g");
    r.session.autresComptes = {{QStringLiteral("moncash"), 650}};
    const QByteArray bytes = closing_report::escPosBytes(r, {});
    // Rows end at a line feed, and the printed text follows the last copy of the two-byte marker
    // that the row builder in the first test places before text. Lines without that marker hold
    // only commands and are skipped.
    for (const QByteArray& line : bytes.split('\n')) {
        const qsizetype text = line.lastIndexOf("\x1c.");
        if (text < 0) continue;
        const QByteArray printed = line.mid(text + 2);
        EXPECT_LE(printed.size(), 32) << printed.toStdString();
        for (char c : printed) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << printed.toStdString();
    }
    // The other method counted shows its expected figure beside it.
    EXPECT_TRUE(bytes.contains("MonCash attendu"));
    EXPECT_TRUE(bytes.contains("MonCash compte"));
}

// An open session keeps its figures but has no closing time, count or gap. The expected cash still
// prints, while the Ecart and Fermeture rows are left out.
TEST(ClosingReport, AnOpenSessionSaysSoAndHasNoCount) {
    CashSessionReport r = closedReport();
    r.session.statut = QStringLiteral("OUVERTE");
    r.session.fermeeLe.reset();
    r.session.especesAttendues.reset();
    r.session.especesComptees.reset();
    r.session.ecart.reset();
    const QByteArray bytes = closing_report::escPosBytes(r, {});
    EXPECT_TRUE(bytes.contains("Session encore ouverte"));
    // The 1450 here comes from r.figures, which the resets leave untouched.
    EXPECT_TRUE(bytes.contains("Especes attendues       1450 HTG"));
    EXPECT_FALSE(bytes.contains("Ecart"));
    EXPECT_FALSE(bytes.contains("Fermeture"));
}

TEST(ClosingReport, PdfPageGrowsWithItsRows) {
    const CashSessionReport r = closedReport();
    const QByteArray pdf = closing_report::pdfBytes(r, {});
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    QBuffer scratch;
    scratch.open(QIODevice::WriteOnly);
    QPdfWriter writer(&scratch);
    writer.setResolution(1200);
    // paintPage is called with no painter only to measure height; an empty report gives the
    // baseline that the full one must exceed.
    const double shortOne = closing_report::paintPage(nullptr, writer, CashSessionReport{}, {});
    const double full = closing_report::paintPage(nullptr, writer, r, {});
    EXPECT_GT(full, shortOne);
    // The file name is built from the opening timestamp, not the closing one, in year-month-day
    // then hour-minute order.
    EXPECT_EQ(closing_report::pdfFileName(r), QStringLiteral("rapport_cloture_20250307_2230.pdf"));
}

}  // namespace
}  // namespace zivora

namespace zivora {
namespace {

// The credit sale refunded during the session is a line of its own; the drawer's figures
// stay those of the cash.
TEST(ClosingReport, ACreditRefundIsALineThatLeavesTheCashAlone) {
    CashSessionReport r = closedReport();
    // The stream is taken before the refund is added, so both streams can be shown to carry the
    // same expected cash.
    const QByteArray before = closing_report::escPosBytes(r, {});
    CashMovement refund;
    refund.type = QStringLiteral("REMBOURSEMENT");
    refund.montant = 400;
    refund.moyen = QStringLiteral("credit");
    refund.motif = QStringLiteral("Remboursement");
    r.movements.push_back(refund);
    // The figures are recomputed with the refund among the movements. Because its method is
    // credit, cash refunds stay at 0 and expected cash stays at 1450, while the refund count rises
    // to 1.
    r.figures = computeSessionFigures(1000,
                                      {sale("COMPTANT", 500, "cash"),
                                       sale("COMPTANT", 1000, nullptr,
                                            {{QStringLiteral("moncash"), 700, std::nullopt},
                                             {QStringLiteral("cash"), 300, std::nullopt}}),
                                       sale("CREDIT", 400, nullptr)},
                                      r.movements);
    const QByteArray bytes = closing_report::escPosBytes(r, {});
    EXPECT_TRUE(bytes.contains("Remboursement (Credit)")) << bytes.toStdString();
    // The count row and the cash row share a label but differ in padding: the count is
    // right-aligned with no currency, while the cash row ends in HTG.
    EXPECT_TRUE(bytes.contains("Remboursements                 1")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("Remboursements             0 HTG")) << bytes.toStdString();
    EXPECT_TRUE(before.contains("Especes attendues       1450 HTG"));
    EXPECT_TRUE(bytes.contains("Especes attendues       1450 HTG"));
}

}  // namespace
}  // namespace zivora
