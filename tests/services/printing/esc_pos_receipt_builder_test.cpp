/*
 * Checks that EscPosReceiptBuilder turns sale data and print settings into the exact ESC/POS byte
 * stream, and that its static text helpers sanitise, pad, format amounts and parse dates the way
 * the 32-column layout needs. The build helper runs the builder's asynchronous buildBytes to
 * completion. plainSettings and plainSale give a minimal receipt that single tests then change one
 * field at a time. Stream tests build expected bytes with hex() and print both sides through
 * dump() when they differ. Logo tests write real PNG files into the test environment and read the
 * bit-image bands back out of the stream.
 */
#include "services/esc_pos_receipt_builder.h"

#include "receipt_bytes.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <ctime>

namespace zivora {
namespace {

using testing::dump;
using testing::hex;

// Blocks until the buildBytes coroutine finishes, so tests can compare plain bytes; a fresh
// builder is made for every call.
QByteArray build(const EscPosReceiptData& data, const ReceiptPrintSettings& settings) {
    return testing::waitTask(EscPosReceiptBuilder().buildBytes(data, settings));
}

// Leaves autoCut at its default, which the single-payment test shows ends the stream after the
// final feed with no cut.
ReceiptPrintSettings plainSettings() {
    return ReceiptPrintSettings{.headerText = QStringLiteral("Boutique"), .footerText = QString()};
}

// Has no client, no payment method and no reference, so the credit-sale check can rely on it
// printing no payment lines; the date parses, so the clock is not used.
EscPosReceiptData plainSale() {
    return EscPosReceiptData{.saleLabel = QStringLiteral("Comptant"),
                             .lines = {{QStringLiteral("Riz"), 1, 100}},
                             .total = 100,
                             .saleDateRaw = QStringLiteral("2024-03-05T14:07:00.000")};
}

class EscPosReceiptBuilderTest : public testing::EnvTest {};

// The whole stream of a busy receipt, worked out by hand from the layout rules.
TEST_F(EscPosReceiptBuilderTest, FullReceiptMatchesHandWorkedStream) {
    // The two header rows and the address carry accents, which come out as plain ASCII in the
    // expected stream below.
    const ReceiptPrintSettings settings{
        .logoPath = std::nullopt,
        .printLogoImage = false,
        .autoCut = true,
        .headerText = QStringLiteral("Boutique Élan\nPétion-Ville"),
        .phoneText = QStringLiteral("+509 3700 1234"),
        .addressText = QStringLiteral("Rue Grégoire 12"),
        .footerText = QStringLiteral("Merci pour votre achat."),
    };
    // The client name has spaces at both ends that must be trimmed, and the two split payments add
    // up to the total.
    const EscPosReceiptData data{
        .saleLabel = QStringLiteral("Comptant"),
        .clientName = QStringLiteral("  Jean Pierre "),
        .lines = {{QStringLiteral("Riz"), 2, 500},
                  {QStringLiteral("Huile de cuisson végétale 1 litre"), 1, 1000.5}},
        .total = 1500.5,
        .saleDateRaw = QStringLiteral("2024-03-05T14:07:00.000"),
        .paymentMethod = QStringLiteral("moncash"),  // ignored: the splits win
        .paymentReference = QStringLiteral("999"),
        .amountReceived = 0.0,
        .changeDue = 0.0,
        .payments = {{QStringLiteral("moncash"), 500, QStringLiteral(" 123 ")},
                     {QStringLiteral("cash"), 1000.5, std::nullopt}},
    };

    // Each text row is "ESC $ 0 0", then only the alignment and emphasis commands whose state
    // changes, then "FS .", the text and LF. A change in either state is written only on the row
    // where it happens.
    QByteArray expected;
    expected += hex("1B 40");  // initialise
    // header: first row switches to centre and bold, the second changes nothing
    expected += hex("1B 24 00 00 1B 61 31 1B 45 01 1C 2E") + "Boutique Elan" + hex("0A");
    expected += hex("1B 24 00 00 1C 2E") + "Petion-Ville" + hex("0A");
    // phone and address: centre, bold off
    expected += hex("1B 24 00 00 1B 45 00 1C 2E") + "+509 3700 1234" + hex("0A");
    expected += hex("1B 24 00 00 1C 2E") + "Rue Gregoire 12" + hex("0A");
    expected += hex("1B 64 01");
    // The stored ISO date prints at minute precision between two single-line feeds, still centred.
    expected += hex("1B 24 00 00 1C 2E") + "2024-03-05 14:07" + hex("0A");
    expected += hex("1B 64 01");
    // sale block: back to the left
    expected += hex("1B 24 00 00 1B 61 30 1C 2E") + "Vente : Comptant" + hex("0A");
    expected += hex("1B 24 00 00 1C 2E") + "Client: Jean Pierre" + hex("0A");
    expected += hex("1B 24 00 00 1C 2E") + "Paiements:" + hex("0A");
    // "moncash" is shown as "MonCash" and its reference loses its spaces and goes in parentheses;
    // 500 is whole, so it gets no decimals.
    expected += hex("1B 24 00 00 1C 2E") + "MonCash: 500 HTG (123)" + hex("0A");
    // "cash" is shown as "Especes"; 1000.5 is not whole, so it gets two decimals.
    expected += hex("1B 24 00 00 1C 2E") + "Especes: 1000.50 HTG" + hex("0A");
    // received 0 prints nothing; a change of 0 prints
    expected += hex("1B 24 00 00 1C 2E") + "A rendre: 0 HTG" + hex("0A");
    expected += hex("1B 64 01");
    // The rule is 32 dashes, the same width that the padded rows fill.
    expected += hex("1B 24 00 00 1C 2E") + "--------------------------------" + hex("0A");
    // items: name bold, quantity row plain, 32 columns
    expected += hex("1B 24 00 00 1B 45 01 1C 2E") + "Riz" + hex("0A");
    // "Qte: 2" (6) plus "500 HTG" (7) is 13 characters, so 19 spaces bring the row to exactly 32.
    expected += hex("1B 24 00 00 1B 45 00 1C 2E") + "Qte: 2                   500 HTG" + hex("0A");
    // The 33-character name is too long for 32 columns, so its first 29 characters are kept and
    // "..." is added: 29 + 3 = 32.
    expected += hex("1B 24 00 00 1B 45 01 1C 2E") + "Huile de cuisson vegetale 1 l..." + hex("0A");
    // "Qte: 1" (6) plus "1000.50 HTG" (11) leaves 15 spaces.
    expected += hex("1B 24 00 00 1B 45 00 1C 2E") + "Qte: 1               1000.50 HTG" + hex("0A");
    expected += hex("1B 24 00 00 1C 2E") + "--------------------------------" + hex("0A");
    // TOTAL turns bold back on and is padded like the item rows: 5 + 11 characters with 16 spaces
    // between.
    expected += hex("1B 24 00 00 1B 45 01 1C 2E") + "TOTAL                1500.50 HTG" + hex("0A");
    expected += hex("1B 64 01");
    // The footer switches back to centre and turns bold off in one step.
    expected += hex("1B 24 00 00 1B 61 31 1B 45 00 1C 2E") + "Merci pour votre achat." + hex("0A");
    // The final three-line feed ends every receipt; the five LFs and the full cut that follow it
    // come only with autoCut.
    expected += hex("1B 64 03");
    expected += hex("0A 0A 0A 0A 0A 1D 56 30");  // five feeds, full cut

    const QByteArray bytes = build(data, settings);
    EXPECT_EQ(bytes, expected) << "got:\n"
                               << dump(bytes).toStdString() << "\nwanted:\n"
                               << dump(expected).toStdString();
}

TEST_F(EscPosReceiptBuilderTest, HeaderFallbacksAndBlankLines) {
    auto settings = plainSettings();
    // The middle row holds only spaces, so it is dropped and the third row follows the first at
    // once.
    settings.headerText = QStringLiteral("Ligne un\n   \nLigne trois");
    QByteArray bytes = build(plainSale(), settings);
    EXPECT_TRUE(bytes.startsWith(hex("1B 40 1B 24 00 00 1B 61 31 1B 45 01 1C 2E") + "Ligne un" +
                                 hex("0A 1B 24 00 00 1C 2E") + "Ligne trois" + hex("0A 1B 64 01")))
        << dump(bytes).toStdString();

    // When every header row is blank, the fallback name "Mon entreprise" is printed in its place,
    // still centred and bold.
    settings.headerText = QStringLiteral(" \n \n");
    bytes = build(plainSale(), settings);
    EXPECT_TRUE(bytes.startsWith(hex("1B 40 1B 24 00 00 1B 61 31 1B 45 01 1C 2E") +
                                 "Mon entreprise" + hex("0A 1B 64 01")))
        << dump(bytes).toStdString();
}

TEST_F(EscPosReceiptBuilderTest, SinglePaymentLinesAndCutOrNot) {
    auto data = plainSale();
    // The method is trimmed and matched regardless of case: " BANK " prints as "Virement /
    // banque".
    data.paymentMethod = QStringLiteral(" BANK ");
    data.paymentReference = QStringLiteral(" VIR-77 ");
    data.amountReceived = 150;
    // A received amount above zero prints its own line, as 150 does here.
    data.changeDue = -1;  // a negative change is not printed
    auto settings = plainSettings();
    const QByteArray bytes = build(data, settings);
    // Every printed row is preceded by "FS .", which is why each needle starts with 0x1C and '.'.
    EXPECT_TRUE(bytes.contains(QByteArray("\x1C.Paye par: Virement / banque\n")));
    EXPECT_TRUE(bytes.contains(QByteArray("\x1C.Ref: VIR-77\n")));
    EXPECT_TRUE(bytes.contains(QByteArray("\x1C.Recu: 150 HTG\n")));
    EXPECT_FALSE(bytes.contains("A rendre"));
    // plainSettings does not cut, so the stream stops right after the last three-line feed.
    EXPECT_TRUE(bytes.endsWith(hex("1B 64 03"))) << dump(bytes).toStdString();

    // A credit sale has neither method nor reference: no payment lines at all.
    data = plainSale();
    // Only autoCut changes, so the tail gains five LFs and GS V 0 after the same feed.
    settings.autoCut = true;
    const QByteArray credit = build(data, settings);
    EXPECT_FALSE(credit.contains("Paye par"));
    EXPECT_FALSE(credit.contains("Ref:"));
    EXPECT_TRUE(credit.endsWith(hex("1B 64 03 0A 0A 0A 0A 0A 1D 56 30")));
}

TEST_F(EscPosReceiptBuilderTest, UnknownMethodPrintsItsCodeAndBlankMethodStartsWithColon) {
    auto data = plainSale();
    // The first code is not a known method and has spaces at both ends; the second method and its
    // reference are blank.
    data.payments = {{QStringLiteral(" cheque "), 60, std::nullopt},
                     {QStringLiteral(" "), 40.25, QStringLiteral("  ")}};
    const QByteArray bytes = build(data, plainSettings());
    // An unknown method prints its trimmed code as the label.
    EXPECT_TRUE(bytes.contains(QByteArray("\x1C.cheque: 60 HTG\n")));
    // A blank method leaves nothing before the colon, and a reference of only spaces prints no
    // parentheses.
    EXPECT_TRUE(bytes.contains(QByteArray("\x1C.: 40.25 HTG\n")));
}

TEST_F(EscPosReceiptBuilderTest, MissingOrUnreadableDatePrintsNow) {
    // Pins the clock, so a date that is missing or does not parse falls back to this fixed "now".
    env.pinClock(QStringLiteral("2025-03-07T09:05:09"));
    for (const auto& raw :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("hier"))}) {
        auto data = plainSale();
        data.saleDateRaw = raw;
        EXPECT_TRUE(build(data, plainSettings()).contains("2025-03-07 09:05"));
    }
}

TEST(EscPosReceiptTextTest, Sanitize) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("Crème brûlée – 2€"), QStringLiteral("Creme brulee - 2?")},
        {QStringLiteral("ÀÁÂÄ àáâä Ç ç ÈÉÊË ÌÍÎÏ ìíîï ÒÓÔÖ òóôö ÙÚÛÜ ùúûü Ññ"),
         QStringLiteral("AAAA aaaa C c EEEE IIII iiii OOOO oooo UUUU uuuu Nn")},
        {QStringLiteral("Œuf œil"), QStringLiteral("OEuf oeil")},
        {QStringLiteral("l’ami ‘x’ “y” a—b • c…"), QStringLiteral("l'ami 'x' \"y\" a-b * c...")},
        {QStringLiteral("ã õ å ÿ"), QStringLiteral("? ? ? ?")},
        {QStringLiteral("a\tb"), QStringLiteral("a?b")},
        {QString::fromUtf8("x\xF0\x9F\x98\x80y"), QStringLiteral("x?y")},  // emoji: one "?"
        {QStringLiteral("  gauche  \n"), QStringLiteral("  gauche")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\r\nb")},
        {QStringLiteral("Кафе"), QStringLiteral("????")},
    };
    // The cases pin the rules: accented Latin letters lose their accents, Œ and œ become two
    // letters, typographic quotes, dashes, bullets and ellipses turn into ASCII, and any other
    // character becomes '?'. An emoji stored as a surrogate pair yields a single '?'. Trailing
    // whitespace and newlines are cut while leading spaces stay, an inner CR LF survives, and a
    // null string stays null.
    for (const auto& c : cases) {
        EXPECT_EQ(EscPosReceiptBuilder::_sanitize(c.in), c.out) << c.in.toStdString();
    }
}

TEST(EscPosReceiptTextTest, PadLeftRight) {
    const struct {
        QString left;
        QString right;
        QString out;
    } cases[] = {
        {QStringLiteral("Qte: 3"), QStringLiteral("1500 HTG"),
         QStringLiteral("Qte: 3                  1500 HTG")},
        {QStringLiteral("Qte: 12"), QString(30, QLatin1Char('9')),
         QStringLiteral("Qte: ") + QString(30, QLatin1Char('9'))},
        {QString(20, QLatin1Char('a')), QString(12, QLatin1Char('b')),
         QString(19, QLatin1Char('a')) + QLatin1Char(' ') + QString(12, QLatin1Char('b'))},
        {QStringLiteral("ab"), QString(31, QLatin1Char('b')),
         QStringLiteral("ab ") + QString(31, QLatin1Char('b'))},
        {QStringLiteral("Été"), QStringLiteral("1 HTG"),
         QStringLiteral("Ete") + QString(24, QLatin1Char(' ')) + QStringLiteral("1 HTG")},
    };
    // The cases pin the 32-column rule. When the two texts fit, spaces fill the gap ("Qte: 3", 6,
    // plus "1500 HTG", 8, gives 18 spaces). When they do not fit, one space is kept, the left side
    // is cut ("Qte: 12" becomes "Qte:"), and the right side is never cut, so the row can go past
    // 32. Accents are removed before the widths are counted.
    for (const auto& c : cases) {
        EXPECT_EQ(EscPosReceiptBuilder::_padLeftRight(c.left, c.right), c.out)
            << c.left.toStdString() << " | " << c.right.toStdString();
    }
}

TEST(EscPosReceiptTextTest, FormatHtg) {
    const struct {
        double amount;
        const char* out;
    } cases[] = {{1500, "1500 HTG"},     {12.5, "12.50 HTG"},     {-40, "-40 HTG"},
                 {99.999, "100.00 HTG"}, {250.0, "250 HTG"},      {1500.6, "1500.60 HTG"},
                 {0.004, "0.00 HTG"},    {1234567, "1234567 HTG"}};
    // Whole amounts print with no decimals and all others with two. Rounding happens only after
    // that choice, so 99.999 prints "100.00" and 0.004 prints "0.00", while 250.0 prints "250".
    for (const auto& c : cases) {
        EXPECT_EQ(EscPosReceiptBuilder::_formatHtg(c.amount), QString::fromLatin1(c.out));
    }
}

TEST(EscPosReceiptTextTest, SaleDates) {
    const struct {
        const char* raw;
        const char* printed;  // nullptr: does not parse
    } cases[] = {
        {"2024-03-05T14:07:00.000", "2024-03-05 14:07"},
        {"  2024-03-05 14:07  ", "2024-03-05 14:07"},
        {"2024-03-05", "2024-03-05 00:00"},
        {"2024-03-05T14:07:09.123456", "2024-03-05 14:07"},
        {"2024-03-05T23:30:00Z", "2024-03-05 23:30"},
        {"2024-03-05T01:30:00+02:00", "2024-03-04 23:30"},
        {"", nullptr},
        {"   ", nullptr},
        {"pas une date", nullptr},
        {"2024-02-30", nullptr},
        {"2024-03-05T25:00", nullptr},
    };
    // The cases show that input is trimmed, a bare date means midnight, and digits past the
    // milliseconds are accepted. An explicit offset is applied: 01:30 at +02:00 prints as 23:30 on
    // the day before, the same as the Z case. Blank text, impossible days and impossible hours do
    // not parse at all.
    for (const auto& c : cases) {
        const auto parsed = EscPosReceiptBuilder::_parseSaleDate(QString::fromLatin1(c.raw));
        if (!c.printed) {
            EXPECT_FALSE(parsed.has_value()) << c.raw;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.raw;
        EXPECT_EQ(EscPosReceiptBuilder::_formatSaleDate(parsed), QString::fromLatin1(c.printed));
    }
    // An absent value parses to nothing rather than failing.
    EXPECT_FALSE(EscPosReceiptBuilder::_parseSaleDate(std::nullopt).has_value());
}

// A machine whose zone moves its clocks: a stored time inside the skipped hour is
// not a local instant, yet the ticket prints the stored fields as they stand.
TEST(EscPosReceiptTextTest, SaleDateInsideADaylightSavingGapKeepsItsFields) {
    // The old TZ is saved, including whether it was set at all, so the machine's zone can be put
    // back afterwards.
    const QByteArray savedTz = qgetenv("TZ");
    // A POSIX zone rule whose clocks jump forward an hour on the second Sunday of March, which
    // skips 02:00 to 03:00 on 2024-03-10.
    qputenv("TZ", "EST5EDT,M3.2.0,M11.1.0");
    // tzset makes the C library read the new TZ before the date is parsed.
    tzset();
    const auto parsed =
        EscPosReceiptBuilder::_parseSaleDate(QStringLiteral("2024-03-10T02:30:00.000"));
    const QString printed = EscPosReceiptBuilder::_formatSaleDate(parsed);
    // The zone is restored before any ASSERT, because a failing ASSERT returns at once and would
    // leave the changed zone set for later tests.
    if (savedTz.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", savedTz);
    }
    tzset();
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(printed, QStringLiteral("2024-03-10 02:30"));
    // The parsed value itself keeps the stored hour and minute, not only the printed text.
    EXPECT_EQ(parsed->toString(QStringLiteral("yyyyMMdd_HHmmss")),
              QStringLiteral("20240310_023000"));
}

// Logo tests write real image files and read the bands back from the stream.
class EscPosLogoTest : public testing::EnvTest {
protected:
    // Saves as PNG under the test environment's directory; a failed save is reported but the path
    // is still returned.
    QString writeImage(const QImage& image, const char* name) {
        const QString path = env.path(QString::fromLatin1(name));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // Starts from plainSettings, so a receipt with a logo differs from the plain one only by the
    // logo bytes.
    ReceiptPrintSettings logoSettings(const QString& path) {
        auto s = plainSettings();
        s.printLogoImage = true;
        s.logoPath = path;
        return s;
    }
};

// A 1000x500 image becomes a 168x84 raster. 84 rows in 24-dot bands need four bands, the last one
// only half filled.
TEST_F(EscPosLogoTest, LargeLogoPrints168By84InFourBands) {
    // Left half transparent, right half black: dots only in the right half.
    QImage image(1000, 500, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(500, 0, 500, 500, Qt::black);
    const QByteArray bytes = build(plainSale(), logoSettings(writeImage(image, "logo.png")));

    // The logo comes right after initialise and centring, with line spacing set to zero by ESC 3 0
    // so that the bands touch.
    const QByteArray head = hex("1B 40 1B 61 31 1C 2E 1B 33 00");
    ASSERT_TRUE(bytes.startsWith(head)) << dump(bytes.left(32)).toStdString();
    const int width = 168;
    // Each band is the 5-byte ESC * header, 3 bytes per column for 24 dots, and a closing LF: 5 +
    // 3 × 168 + 1 = 510 bytes.
    const int bandSize = 5 + 3 * width + 1;
    qsizetype pos = head.size();
    for (int band = 0; band < 4; ++band) {
        // Mode 33 with width bytes A8 00, which is 168 in low-byte-first order.
        ASSERT_EQ(bytes.mid(pos, 5), hex("1B 2A 21 A8 00")) << "band " << band;
        const QByteArray data = bytes.mid(pos + 5, 3 * width);
        EXPECT_EQ(bytes.at(pos + bandSize - 1), '\n');
        // Column 10 (transparent) is blank; column 160 (black) is filled over the
        // 84 image rows only: the last band holds rows 72..83 then padding.
        EXPECT_EQ(data.mid(10 * 3, 3), QByteArray(3, '\0')) << "band " << band;
        // Bands 0 to 2 cover rows 0 to 71 in full. Band 3 holds rows 72 to 83, which is 12 dots:
        // FF for the first eight and F0 for the next four, with the rest as padding.
        const QByteArray expected = band < 3 ? hex("FF FF FF") : hex("FF F0 00");
        EXPECT_EQ(data.mid(160 * 3, 3), expected) << "band " << band;
        pos += bandSize;
    }
    // After the bands, ESC 2 restores the default line spacing, and one feed separates the logo
    // from the header.
    EXPECT_EQ(bytes.mid(pos, 5), hex("1B 32 1B 64 01"));
    // The header follows, already centred: only emphasis changes.
    EXPECT_EQ(bytes.mid(pos + 5, 10), hex("1B 24 00 00 1B 45 01 1C 2E") + "B");
}

TEST_F(EscPosLogoTest, RasterSizes) {
    const struct {
        QSize in;
        QSize out;
    } cases[] = {
        {{1000, 500}, {168, 84}},  // 280 x 140 first, then 84 high
        {{100, 20}, {96, 19}},     // narrower than 280: down to a multiple of 8
        {{5, 5}, {8, 8}},          // never below 8 wide
        {{280, 84}, {280, 84}},
    };
    // Each size is saved as PNG, run through the raster step, and its result decoded again; the
    // first case shows width capped at 280, then height capped at 84, keeping the aspect ratio.
    for (const auto& c : cases) {
        QImage image(c.in, QImage::Format_RGB32);
        image.fill(Qt::white);
        QByteArray raw;
        QBuffer buffer(&raw);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QImage out;
        ASSERT_TRUE(out.loadFromData(_prepareReceiptLogoRaster(raw)));
        EXPECT_EQ(out.size(), c.out) << c.in.width() << "x" << c.in.height();
        // The prepared raster is always grayscale, whatever the input format.
        EXPECT_TRUE(out.allGray());
    }
    // Empty or undecodable input gives empty output, which is the signal for the builder to skip
    // the logo.
    EXPECT_TRUE(_prepareReceiptLogoRaster(QByteArray()).isEmpty());
    EXPECT_TRUE(_prepareReceiptLogoRaster(QByteArray("not an image")).isEmpty());
}

TEST_F(EscPosLogoTest, LogoProblemsPrintTheReceiptWithoutLogoOrFeed) {
    // The reference stream has no logo at all.
    const QByteArray plain = build(plainSale(), plainSettings());
    QFile junk(env.path(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Starts with the PNG signature byte but is not a valid image, so it cannot be decoded.
    junk.write("\x89PNG but not really");
    junk.close();

    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    const QString good = writeImage(image, "good.png");
    // The file is good, but the flag is off, so it must not be read.
    auto off = logoSettings(good);
    off.printLogoImage = false;

    // A bad file, a missing file and a disabled flag all give a stream equal byte for byte to the
    // plain receipt, with no leftover feed or spacing commands.
    for (const auto& settings : {logoSettings(junk.fileName()),
                                 logoSettings(env.path(QStringLiteral("missing.png"))), off}) {
        EXPECT_EQ(build(plainSale(), settings), plain) << settings.logoPath->toStdString();
    }
    // Proves the good file really prints, so the equal results above come from skipping the logo.
    EXPECT_NE(build(plainSale(), logoSettings(good)), plain);
}

}  // namespace
}  // namespace zivora
