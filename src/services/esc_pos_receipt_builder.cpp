/*
 * Builds the ESC/POS byte stream of a sale ticket. buildBytes feeds an EscPosEncoder in order:
 * initialise, optional logo, header, contact lines, date, sale and payment details, item lines
 * between dashed rules, total, footer, a feed and an optional cut. Text goes through _sanitize, so
 * only printable ASCII and line breaks reach the printer. The logo passes two stages:
 * _prepareReceiptLogoRaster scales it and turns it grey on a worker thread, then _encodeLogoBands
 * turns the resulting PNG into bit-image bands. Whole amounts print without decimals.
 */
#include "services/esc_pos_receipt_builder.h"

#include "core/errors.h"
#include "core/logging.h"
#include "services/esc_pos_encoder.h"

#include "core/clock.h"
#include "data/models/sale_payment.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace zivora {

namespace {

// Raw command bytes for the logo stream, which is built outside the encoder.
constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char FS = 0x1C;
constexpr char LF = 0x0A;

// Logo limits in printer dots; the width is also rounded down to a multiple of 8.
constexpr int maxLogoWidth = 280;
constexpr int maxLogoHeight = 84;

const QHash<char32_t, const char*>& replacements() {
    // Built once, on first use. Every character of a source string maps to the same replacement,
    // and lookups go by code point through toUcs4.
    static const QHash<char32_t, const char*> table = [] {
        QHash<char32_t, const char*> t;
        const auto add = [&t](const char* from, const char* to) {
            for (char32_t c : QString::fromUtf8(from).toUcs4()) t.insert(c, to);
        };
        add("àáâä", "a");
        add("ÀÁÂÄ", "A");
        add("ç", "c");
        add("Ç", "C");
        add("èéêë", "e");
        add("ÈÉÊË", "E");
        add("ìíîï", "i");
        add("ÌÍÎÏ", "I");
        add("òóôö", "o");
        add("ÒÓÔÖ", "O");
        add("ùúûü", "u");
        add("ÙÚÛÜ", "U");
        add("ñ", "n");
        add("Ñ", "N");
        add("œ", "oe");
        add("Œ", "OE");
        add("\u2019\u2018", "'");
        add("\u201C\u201D", "\"");
        add("\u2013\u2014", "-");
        add("\u2022", "*");
        add("\u2026", "...");
        return t;
    }();
    return table;
}

// Pieces of a multi-line setting: split at line feeds, trimmed, sanitised,
// empty ones dropped.
QStringList settingLines(const QString& text) {
    QStringList out;
    for (const QString& piece : text.split(QLatin1Char('\n'))) {
        const QString line = EscPosReceiptBuilder::_sanitize(piece.trimmed());
        if (!line.isEmpty()) out << line;
    }
    return out;
}

// Amount with the receipt's rule: whole amounts without decimals, others with two.
QString amountText(double amount) {
    // 12.0 gives "12" and 12.5 gives "12.50".
    if (amount == std::round(amount)) return QString::number(amount, 'f', 0);
    return QString::number(amount, 'f', 2);
}

QString trimmedOrEmpty(const std::optional<QString>& value) {
    return value ? value->trimmed() : QString();
}

using Align = EscPosAlign;
using Encoder = EscPosEncoder;

// Reads and prepares the logo; every failure gives nothing.
QCoro::Task<QByteArray> logoBands(ReceiptPrintSettings settings) {
    // A disabled logo or a missing path skips every file and image step.
    if (!settings.printLogoImage || !settings.logoPath) co_return QByteArray();
    QFile file(*settings.logoPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) co_return QByteArray();
    const QByteArray raw = file.readAll();
    file.close();
    QByteArray png;
    try {
        // Decoding and scaling run on the thread pool, and the coroutine resumes when they finish.
        // Any exception surfacing at the co_await is caught below.
        png = co_await QtConcurrent::run(&_prepareReceiptLogoRaster, raw);
    } catch (...) {
        // A worker failure only costs the logo.
        qCWarning(lcServices).noquote()
            << "receipt logo dropped:" << errorText(std::current_exception());
        co_return QByteArray();
    }
    // An empty PNG means the worker rejected the image, so no bands are built.
    if (png.isEmpty()) co_return QByteArray();
    co_return EscPosReceiptBuilder::_encodeLogoBands(png);
}

}  // namespace

// Each code point in the table is replaced, printable ASCII and line breaks are kept, and
// everything else, tab included, becomes '?'. Example: "Café – 5 €" gives "Cafe - 5 ?". Trailing
// whitespace is then cut, so a result may be empty.
QString EscPosReceiptBuilder::_sanitize(const QString& text) {
    if (text.isEmpty()) return text;
    const auto& table = replacements();
    QString mapped;
    mapped.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        const auto it = table.constFind(c);
        if (it != table.constEnd()) {
            mapped += QLatin1String(it.value());
        } else if (c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E)) {
            mapped += QChar(static_cast<char16_t>(c));
        } else {
            mapped += QLatin1Char('?');
        }
    }
    qsizetype end = mapped.size();
    while (end > 0 && mapped.at(end - 1).isSpace()) --end;
    mapped.truncate(end);
    return mapped;
}

QString EscPosReceiptBuilder::_padLeftRight(const QString& leftText, const QString& rightText) {
    QString left = _sanitize(leftText);
    const QString right = _sanitize(rightText);
    // When both parts fit with a gap, the gap pads the line to exactly columns characters. "Qte:
    // 2" and "1500 HTG" leave columns − 14 spaces.
    const auto gap = columns - left.size() - right.size();
    if (gap > 0) return left + QString(gap, QLatin1Char(' ')) + right;
    // Otherwise the left text is cut to columns − 1 − right's length, but never below 4
    // characters, and one space always separates the two parts.
    const qsizetype limit = std::max<qsizetype>(4, columns - 1 - right.size());
    if (left.size() > limit) left.truncate(limit);
    const qsizetype spaces = std::max<qsizetype>(1, columns - left.size() - right.size());
    return left + QString(spaces, QLatin1Char(' ')) + right;
}

QString EscPosReceiptBuilder::_formatHtg(double amount) {
    return amountText(amount) + QStringLiteral(" HTG");
}

// Accepts a date, an optional time after T or a space, optional seconds and fraction, and an
// optional zone of Z or ±HH with optional minutes. Anything else, or an impossible date or time,
// gives nullopt.
std::optional<QDateTime> EscPosReceiptBuilder::_parseSaleDate(const std::optional<QString>& raw) {
    if (!raw) return std::nullopt;
    const QString text = raw->trimmed();
    if (text.isEmpty()) return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)"
        R"(\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    int ms = 0;
    // Only milliseconds are kept: ".5" becomes 500 and ".123456" becomes 123.
    if (m.hasCaptured(7)) ms = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time = m.hasCaptured(4) ? QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                                                m.hasCaptured(6) ? m.captured(6).toInt() : 0, ms)
                                        : QTime(0, 0);
    if (!time.isValid()) return std::nullopt;
    if (!m.hasCaptured(8)) {
        // Only the fields are printed: a time in the hour a clock change skips is no
        // local instant, so it is kept as it stands rather than lost.
        const QDateTime local(date, time);
        // A time with no zone is printed as its fields. If it is no valid local time, the same
        // fields are kept as UTC.
        return local.isValid() ? local : QDateTime(date, time, Qt::UTC);
    }

    // A zoned text is read as the UTC instant it names and printed as such.
    const QString zone = m.captured(8);
    int offsetSeconds = 0;
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        // "+05:30" and "+0530" both give 5 h 30 min, which is 19800 seconds. A leading '-' makes
        // the offset negative, and subtracting it moves the time to UTC: 14:07 at +02:00 becomes
        // 12:07.
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        // An offset with hours above 23 or minutes above 59 rejects the whole text.
        if (hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds =
            (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QString EscPosReceiptBuilder::_formatSaleDate(const std::optional<QDateTime>& at) {
    // A date that is missing or failed to parse prints as the current local time.
    const QDateTime value = at ? *at : nowLocal();
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QByteArray EscPosReceiptBuilder::_encodeLogoBands(const QByteArray& png) {
    QImage image;
    // Any failure gives an empty result, and buildBytes then prints no logo.
    if (!image.loadFromData(png) || image.isNull()) return {};
    image = image.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    // The width goes out as two bytes, so it must fit 16 bits.
    if (width <= 0 || height <= 0 || width > 0xFFFF) return {};

    // Transparent pixels and light ones print no dot. A dot is printed only where grey is below
    // 128.
    const auto dot = [&](int x, int y) {
        if (y >= height) return false;  // padding below the image
        const QRgb px = image.pixel(x, y);
        if (qAlpha(px) == 0) return false;
        return qGray(px) < 128;
    };

    QByteArray out;
    // Centres the image and sets line spacing to zero, so consecutive bands touch with no gap.
    out.append(ESC).append('a').append('1');
    out.append(FS).append('.');
    out.append(ESC).append('3').append('\0');
    // A height of 84 gives 84/24 + 1 = 4 bands covering 96 rows. The 12 rows below the image print
    // blank through dot's padding.
    const int bands = height / 24 + 1;
    for (int band = 0; band < bands; ++band) {
        out.append(ESC).append('*').append('\x21');
        // Width low byte first: 280 is sent as 0x18 then 0x01.
        out.append(static_cast<char>(width & 0xFF)).append(static_cast<char>(width >> 8));
        for (int x = 0; x < width; ++x) {
            // Each column takes three bytes of eight vertical dots, 24 in all, with the topmost
            // dot in the highest bit.
            for (int k = 0; k < 3; ++k) {
                unsigned char byte = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    if (dot(x, band * 24 + k * 8 + bit))
                        byte |= static_cast<unsigned char>(0x80 >> bit);
                }
                out.append(static_cast<char>(byte));
            }
        }
        out.append(LF);
    }
    // Restores the printer's default line spacing for the text that follows.
    out.append(ESC).append('2');
    return out;
}

QByteArray _prepareReceiptLogoRaster(const QByteArray& fileBytes) {
    if (fileBytes.isEmpty()) return {};
    QImage image;
    if (!image.loadFromData(fileBytes) || image.isNull()) return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    const auto toWidth = [](const QImage& img, int w) {
        return img.scaledToWidth(w, Qt::SmoothTransformation);
    };
    // The width is capped at 280, rounded down to a multiple of 8, and never below 8. So 301 gives
    // 280, 100 gives 96, and 5 gives 8, enlarging the image.
    int width = std::max(8, std::min(image.width(), maxLogoWidth) / 8 * 8);
    image = toWidth(image, width);
    if (image.isNull()) return {};
    // A logo that is still too tall is fitted to 84 rows and its width rounded down again: 280×140
    // becomes 168×84, already a multiple of 8.
    if (image.height() > maxLogoHeight) {
        image = image.scaledToHeight(maxLogoHeight, Qt::SmoothTransformation);
        if (image.isNull()) return {};
        const int rounded = std::max(8, image.width() / 8 * 8);
        if (rounded != image.width()) image = toWidth(image, rounded);
        if (image.isNull()) return {};
    }

    // Grey, keeping transparency so blank areas of the logo stay blank.
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const int g = qGray(line[x]);
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Re-encoding as PNG lets the result pass between threads as plain bytes that _encodeLogoBands
    // decodes.
    if (!grey.save(&buffer, "PNG")) return {};
    return png;
}

QCoro::Task<QByteArray> EscPosReceiptBuilder::buildBytes(EscPosReceiptData data,
                                                         ReceiptPrintSettings settings) const {
    Encoder enc;
    enc.initialise();

    // The logo is awaited after initialise, so its bands come after the reset command.
    const QByteArray logo = co_await logoBands(settings);
    if (!logo.isEmpty()) {
        enc.logo(logo);
        enc.feed(1);
    }

    const QStringList header = settingLines(settings.headerText);
    // With no header setting, a default name is printed in its place.
    if (header.isEmpty()) {
        enc.row(QStringLiteral("Mon entreprise"), Align::centre, true);
    } else {
        for (const QString& line : header) enc.row(line, Align::centre, true);
    }
    const QString phone = _sanitize(settings.phoneText.trimmed());
    if (!phone.isEmpty()) enc.row(phone, Align::centre, false);
    for (const QString& line : settingLines(settings.addressText))
        enc.row(line, Align::centre, false);
    enc.feed(1);

    // The date is parsed and then formatted again, so every accepted input prints in one layout.
    enc.row(_sanitize(_formatSaleDate(_parseSaleDate(data.saleDateRaw))), Align::centre, false);
    enc.feed(1);

    enc.row(_sanitize(QStringLiteral("Vente : ") + data.saleLabel), Align::left, false);
    const QString client = trimmedOrEmpty(data.clientName);
    if (!client.isEmpty())
        enc.row(_sanitize(QStringLiteral("Client: ") + client), Align::left, false);

    // Split payments replace the single method and reference lines, as on the PDF page.
    if (!data.payments.isEmpty()) {
        enc.row(QStringLiteral("Paiements:"), Align::left, false);
        for (const SalePaymentSplit& split : data.payments) {
            QString line = SalePaymentMethods::labelOf(split.method) + QStringLiteral(": ") +
                           amountText(split.amount) + QStringLiteral(" HTG");
            const QString ref = trimmedOrEmpty(split.paymentReference);
            if (!ref.isEmpty()) line += QStringLiteral(" (") + ref + QLatin1Char(')');
            enc.row(_sanitize(line), Align::left, false);
        }
    } else {
        const QString label = SalePaymentMethods::labelOf(data.paymentMethod);
        if (!label.isEmpty())
            enc.row(_sanitize(QStringLiteral("Paye par: ") + label), Align::left, false);
        const QString ref = trimmedOrEmpty(data.paymentReference);
        if (!ref.isEmpty()) enc.row(_sanitize(QStringLiteral("Ref: ") + ref), Align::left, false);
    }
    // Received shows only when positive. Change shows even at zero.
    if (data.amountReceived && *data.amountReceived > 0) {
        enc.row(_sanitize(QStringLiteral("Recu: ") + _formatHtg(*data.amountReceived)), Align::left,
                false);
    }
    if (data.changeDue && *data.changeDue >= 0) {
        enc.row(_sanitize(QStringLiteral("A rendre: ") + _formatHtg(*data.changeDue)), Align::left,
                false);
    }
    enc.feed(1);

    const QString rule(columns, QLatin1Char('-'));
    enc.row(rule, Align::left, false);
    for (const SaleReceiptLine& item : data.lines) {
        QString name = _sanitize(item.productName.trimmed());
        // A name longer than columns is cut to columns − 3 characters plus "...", so it ends up
        // exactly columns long.
        if (name.size() > columns) name = name.left(columns - 3) + QStringLiteral("...");
        enc.row(name, Align::left, true);
        enc.row(_padLeftRight(QStringLiteral("Qte: ") + QString::number(item.quantity),
                              _formatHtg(item.lineTotal)),
                Align::left, false);
    }
    enc.row(rule, Align::left, false);
    enc.row(_padLeftRight(QStringLiteral("TOTAL"), _formatHtg(data.total)), Align::left, true);
    enc.feed(1);

    for (const QString& line : settingLines(settings.footerText))
        enc.row(line, Align::centre, false);
    enc.feed(3);
    // The cut comes after the three-line feed and adds line feeds of its own before cutting.
    if (settings.autoCut) enc.cut();
    co_return enc.bytes();
}

}  // namespace zivora
