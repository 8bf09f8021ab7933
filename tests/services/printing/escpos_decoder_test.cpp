/*
 * Checks the test decoder that turns ESC/POS bytes into readable lines for failure messages. Each
 * printed row's commands and text are joined with " | " up to its LF, and feeds and cuts stand on
 * lines of their own. With drawImages on, a bit-image band is drawn one dot row per line with '#'
 * for a set dot.
 */
#include "support/escpos_decoder.h"

#include "receipt_bytes.h"

#include <gtest/gtest.h>

namespace zivora {
namespace {

using testing::decodeEscPos;
using testing::hex;

TEST(EscPosDecoderTest, NamesTheCommandsOfAReceipt) {
    const QByteArray bytes = hex("1B 40 1B 24 00 00 1B 61 31 1B 45 01 1C 2E") + "Boutique" +
                             hex("0A 1B 64 01 1B 24 00 00 1B 61 30 1B 45 00 1C 2E") + "Total" +
                             hex("0A 1B 64 03 0A 1D 56 30");
    // Alignment and emphasis arguments appear in the decoded text, so a wrong state change shows
    // up in a diff.
    const QStringList expected = {
        QStringLiteral("ESC @ initialise | ESC $ column 0 | ESC a 1 centre | ESC E bold on | "
                       "FS . cancel Kanji | \"Boutique\" | LF"),
        QStringLiteral("ESC d feed 1"),
        QStringLiteral("ESC $ column 0 | ESC a 0 left | ESC E bold off | FS . cancel Kanji | "
                       "\"Total\" | LF"),
        QStringLiteral("ESC d feed 3"),
        QStringLiteral("LF"),
        QStringLiteral("GS V 0 full cut"),
    };
    EXPECT_EQ(decodeEscPos(bytes), expected);
}

TEST(EscPosDecoderTest, DrawsBitImagesAndShowsOddBytes) {
    // An 8-dot-wide band whose first column is filled over its top 8 rows.
    QByteArray band = hex("1B 2A 21 08 00 FF 00 00") + QByteArray(21, '\0') + hex("0A");
    // After the band come a byte with no meaning and an ESC * that stops before its second width
    // byte.
    const QStringList lines = decodeEscPos(band + hex("07 1B 2A 21 08"), {.drawImages = true});
    ASSERT_GE(lines.size(), 26);
    EXPECT_EQ(lines[0], QStringLiteral("ESC * bit image mode 33, 8 x 24 dots (24 data bytes)"));
    // The row prefix is two spaces and then one character per column.
    EXPECT_EQ(lines[1], QStringLiteral("  #......."));
    EXPECT_EQ(lines[8], QStringLiteral("  #......."));
    EXPECT_EQ(lines[9], QStringLiteral("  ........"));
    // The band's LF follows the header line and its 24 dot rows, so it lands at index 25.
    EXPECT_EQ(lines[25], QStringLiteral("LF"));
    // A byte with no meaning is shown in hex; a cut-off command says so.
    EXPECT_EQ(lines.last(), QStringLiteral("0x07 | ESC * (truncated)"));
}

}  // namespace
}  // namespace zivora
