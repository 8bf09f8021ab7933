// The receipt's text sanitizer and the receipt built from fuzzed texts: what
// reaches the printer is plain printable ASCII, so no typed name, header or
// reference can carry a printer command or a byte the code page misprints.
#include "services/esc_pos_receipt_builder.h"
#include "support/wait_task.h"

#include <QCoreApplication>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Printing the original input before aborting lets the failing text be read straight from the
// fuzzer's log.
[[noreturn]] void fail(const char* what, const QString& text) {
    std::fprintf(stderr, "receipt text: %s for \"%s\"\n", what, text.toUtf8().constData());
    std::abort();
}

// Only newline, carriage return and 0x20 to 0x7E pass; tab, DEL and every non-ASCII character are
// rejected.
bool printable(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
           (c.unicode() >= 0x20 && c.unicode() <= 0x7E);
}

void checkSanitized(const QString& input) {
    using zivora::EscPosReceiptBuilder;
    const QString out = EscPosReceiptBuilder::_sanitize(input);
    for (QChar c : out)
        if (!printable(c)) fail("a character the printer cannot take", input);
    // Besides containing only printable characters, sanitized text may not end in whitespace.
    if (!out.isEmpty() && out.back().isSpace()) fail("trailing space", input);
    // Sanitizing must be idempotent: a second pass may change nothing.
    if (EscPosReceiptBuilder::_sanitize(out) != out) fail("not stable", input);

    // The whole input is the left column and its first 8 characters the right. The right column
    // must survive whole at the end of the row, and every character of the row must be printable.
    const QString padded = EscPosReceiptBuilder::_padLeftRight(input, input.left(8));
    for (QChar c : padded)
        if (!printable(c)) fail("a padded character the printer cannot take", input);
    const QString right = EscPosReceiptBuilder::_sanitize(input.left(8));
    if (!padded.endsWith(right)) fail("the right column is cut", input);
    // When the sanitized left and right columns together fit under the paper's width, padding must
    // fill the row to exactly that width.
    if (out.size() + right.size() < EscPosReceiptBuilder::columns &&
        padded.size() != EscPosReceiptBuilder::columns)
        fail("a short row is not the paper's width", input);
}

}  // namespace

// The application is created once for the whole run and never deleted, so Qt is available to every
// input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zivora;
    // Invalid UTF-8 becomes replacement characters, which the sanitizer must then remove.
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkSanitized(input);

    // Fields separated by "|": header, phone, address, footer, sale label, client,
    // product, payment method, payment reference, sale date.
    QStringList fields = input.split(QLatin1Char('|'));
    while (fields.size() < 10) fields << QString();
    // Padding the list to 10 entries keeps indices 0 to 9 valid for short inputs; each field is
    // checked on its own as well.
    for (const QString& field : fields) checkSanitized(field);

    EscPosReceiptData receipt;
    receipt.saleLabel = fields[4];
    receipt.clientName = fields[5];
    // The header text also serves as a product name, so one fuzzed text reaches two places on the
    // receipt. The amounts agree: 975.5 + 12.0 = 987.5 total, 1000 - 987.5 = 12.5 change, 500 +
    // 487.5 = 987.5 paid.
    receipt.lines = {{fields[6], 3, 975.5}, {fields[0], 1, 12.0}};
    receipt.total = 987.5;
    receipt.saleDateRaw = fields[9];
    receipt.paymentMethod = fields[7];
    receipt.paymentReference = fields[8];
    receipt.amountReceived = 1000.0;
    receipt.changeDue = 12.5;
    receipt.payments = {{fields[7], 500.0, fields[8]}, {QStringLiteral("cash"), 487.5, {}}};
    ReceiptPrintSettings settings;
    settings.headerText = fields[0];
    settings.phoneText = fields[1];
    settings.addressText = fields[2];
    settings.footerText = fields[3];
    // Alternating the cut with the input size's parity exercises both settings.
    settings.autoCut = size % 2 == 0;
    const QByteArray bytes =
        zivora::testing::waitTask(EscPosReceiptBuilder().buildBytes(receipt, settings));
    // Bytes below 0x20 are allowed here, since the printer's own commands use them; only bytes at
    // 0x7F or above fail.
    for (char byte : bytes)
        if (static_cast<unsigned char>(byte) >= 0x7F) fail("a byte past ASCII on paper", input);
    return 0;
}
