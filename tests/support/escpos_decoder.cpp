/*
 * Turns raw ESC/POS printer bytes into readable lines for test assertions. decodeEscPos builds a
 * one-shot Decoder that walks the buffer with a cursor; step dispatches on the byte at the cursor,
 * and each handler appends a named part and advances the cursor past the whole command. Printable
 * ASCII collects in m_text until a command or a line end flushes it as one quoted part. Parts are
 * joined with " | " into a line at LF, feed, cut, drawer pulse, image drawing and end of input. A
 * command whose parameters run past the end is reported as truncated, and decoding stops there.
 */
#include "support/escpos_decoder.h"

namespace zivora::testing {

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char GS = 0x1D;
constexpr unsigned char FS = 0x1C;
constexpr unsigned char LF = 0x0A;

// The arg call pads to two hex digits; toUpper then also turns "0x" into "0X", so replace restores
// the lowercase prefix. For example, 0x1b becomes "0x1B".
QString hexByte(unsigned char b) {
    return QStringLiteral("0x%1")
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

// ESC a / ESC E / GS V parameters may be sent as a number or an ASCII digit.
int digitValue(unsigned char n) {
    // The ASCII digit '1' (0x31) and the number 1 both give 1; any other byte passes through
    // unchanged.
    return (n >= '0' && n <= '9') ? n - '0' : n;
}

// Holds a reference to the input bytes, so a Decoder must not outlive the array it was given.
class Decoder {
public:
    Decoder(const QByteArray& bytes, const EscPosDecodeOptions& options)
        : m_bytes(bytes), m_options(options) {}

    // The final flush and endLine emit any trailing text that was not followed by LF as a last
    // line.
    QStringList run() {
        while (m_pos < m_bytes.size()) step();
        flushText();
        endLine();
        return m_lines;
    }

private:
    // True when `count` bytes remain from the cursor on; every handler checks this before reading
    // parameters with at().
    bool has(qsizetype count) const { return m_pos + count <= m_bytes.size(); }
    unsigned char at(qsizetype offset) const {
        return static_cast<unsigned char>(m_bytes.at(m_pos + offset));
    }

    // Pending text is flushed first so that parts stay in byte order.
    void add(const QString& part) {
        flushText();
        m_parts << part;
    }
    void flushText() {
        if (m_text.isEmpty()) return;
        m_parts << QLatin1Char('"') + m_text + QLatin1Char('"');
        m_text.clear();
    }
    void endLine() {
        flushText();
        // A line with no parts is not emitted, so a line-ending command with nothing pending adds
        // no blank line.
        if (!m_parts.isEmpty()) m_lines << m_parts.join(QStringLiteral(" | "));
        m_parts.clear();
    }
    void truncated(const char* what) {
        add(QStringLiteral("%1 (truncated)").arg(QLatin1String(what)));
        // Moving the cursor to the end stops run's loop, so nothing after a truncated command is
        // decoded.
        m_pos = m_bytes.size();
    }

    void step() {
        const unsigned char b = at(0);
        if (b == LF) {
            // LF is kept as a part and then closes the line, so each line ended by LF finishes
            // with "LF".
            add(QStringLiteral("LF"));
            endLine();
            ++m_pos;
        } else if (b == ESC) {
            escape();
        } else if (b == GS) {
            groupSeparator();
        } else if (b == FS) {
            // FS followed by '.' or '&' is a two-byte command; any other FS is shown on its own
            // and consumes only one byte.
            if (has(2) && at(1) == '.') {
                add(QStringLiteral("FS . cancel Kanji"));
                m_pos += 2;
            } else if (has(2) && at(1) == '&') {
                add(QStringLiteral("FS & Kanji on"));
                m_pos += 2;
            } else {
                add(QStringLiteral("FS"));
                ++m_pos;
            }
        } else if (b == '\r') {
            add(QStringLiteral("CR"));
            ++m_pos;
        } else if (b >= 0x20 && b <= 0x7E) {
            m_text += QLatin1Char(static_cast<char>(b));
            ++m_pos;
        } else {
            add(hexByte(b));
            ++m_pos;
        }
    }

    void escape() {
        // Every ESC command needs at least the command byte after ESC.
        if (!has(2)) return truncated("ESC");
        const unsigned char c = at(1);
        switch (c) {
            case '@':
                add(QStringLiteral("ESC @ initialise"));
                m_pos += 2;
                return;
            case '2':
                add(QStringLiteral("ESC 2 default line spacing"));
                m_pos += 2;
                return;
            case '$':
                if (!has(4)) return truncated("ESC $");
                // The column is two bytes, low byte first: low 0x10 and high 0x01 give 16 + 256 =
                // 272.
                add(QStringLiteral("ESC $ column %1").arg(at(2) + 256 * at(3)));
                m_pos += 4;
                return;
            case 'a': {
                if (!has(3)) return truncated("ESC a");
                static const char* names[] = {"left", "centre", "right"};
                // Both '1' and 1 give "ESC a 1 centre"; values above 2 are shown with "?".
                const int n = digitValue(at(2));
                add(QStringLiteral("ESC a %1 %2")
                        .arg(n)
                        .arg(QLatin1String(n >= 0 && n <= 2 ? names[n] : "?")));
                m_pos += 3;
                return;
            }
            case 'E':
                if (!has(3)) return truncated("ESC E");
                // Only the low bit is tested, so 1 and '1' (0x31) turn bold on, while 0 and '0'
                // (0x30) turn it off.
                add((at(2) & 1) ? QStringLiteral("ESC E bold on")
                                : QStringLiteral("ESC E bold off"));
                m_pos += 3;
                return;
            case '!':
                if (!has(3)) return truncated("ESC !");
                add(QStringLiteral("ESC ! print mode %1").arg(hexByte(at(2))));
                m_pos += 3;
                return;
            case 'd':
                if (!has(3)) return truncated("ESC d");
                add(QStringLiteral("ESC d feed %1").arg(at(2)));
                // A feed ends the current line, as LF does.
                endLine();
                m_pos += 3;
                return;
            case '3':
                if (!has(3)) return truncated("ESC 3");
                add(QStringLiteral("ESC 3 line spacing %1 dots").arg(at(2)));
                m_pos += 3;
                return;
            case 't':
                if (!has(3)) return truncated("ESC t");
                add(QStringLiteral("ESC t code page %1").arg(at(2)));
                m_pos += 3;
                return;
            case 'p': {
                if (!has(5)) return truncated("ESC p");
                // m is 0/48 for the drawer on pin 2, 1/49 for pin 5; times in 2 ms.
                const int m = at(2);
                // Any other value of m is reported as pin 0. Times double the raw bytes, so an on
                // byte of 25 gives 50 ms.
                const int pin = (m == 0 || m == 48) ? 2 : (m == 1 || m == 49) ? 5 : 0;
                add(QStringLiteral("ESC p drawer pulse pin %1 on %2 ms off %3 ms")
                        .arg(pin)
                        .arg(at(3) * 2)
                        .arg(at(4) * 2));
                endLine();
                m_pos += 5;
                return;
            }
            case '*':
                bitImage();
                return;
            default:
                // An unknown ESC command is shown with its command byte, as a character or in hex,
                // and consumes two bytes.
                add(QStringLiteral("ESC %1").arg(c >= 0x20 && c <= 0x7E
                                                     ? QString(QLatin1Char(static_cast<char>(c)))
                                                     : hexByte(c)));
                m_pos += 2;
                return;
        }
    }

    void bitImage() {
        if (!has(5)) return truncated("ESC *");
        const int mode = at(2);
        const int width = at(3) + 256 * at(4);
        // Modes 32 and 33 are 24-dot bands with 3 bytes per column; every other mode is an 8-dot
        // band with 1 byte per column. For example, mode 33 with width bytes 0x80 0x01 gives 384
        // columns and 1152 data bytes.
        const int rows = (mode == 32 || mode == 33) ? 24 : 8;
        const int bytesPerColumn = rows / 8;
        const qsizetype size = qsizetype(width) * bytesPerColumn;
        // All the image data must be present before anything is added.
        if (!has(5 + size)) return truncated("ESC * image data");
        add(QStringLiteral("ESC * bit image mode %1, %2 x %3 dots (%4 data bytes)")
                .arg(mode)
                .arg(width)
                .arg(rows)
                .arg(size));
        if (m_options.drawImages) {
            const QByteArray data = m_bytes.mid(m_pos + 5, size);
            // The line is ended first so the header stands on its own line above the drawn rows.
            endLine();
            for (int y = 0; y < rows; ++y) {
                QString row;
                for (int x = 0; x < width; ++x) {
                    const auto byte =
                        static_cast<unsigned char>(data.at(x * bytesPerColumn + y / 8));
                    row += (byte & (0x80 >> (y % 8))) ? QLatin1Char('#') : QLatin1Char('.');
                }
                m_lines << QStringLiteral("  ") + row;
            }
        }
        // The cursor skips the image data whether or not it was drawn.
        m_pos += 5 + size;
    }

    void groupSeparator() {
        if (!has(2)) return truncated("GS");
        const unsigned char c = at(1);
        if (c == 'V') {
            if (!has(3)) return truncated("GS V");
            const int m = at(2);
            // m = 65 and m = 66 carry an extra feed byte, so the command is 4 bytes. Other forms
            // are 3 bytes, where 0 or '0' means full and any other value means partial.
            if (m == 65 || m == 66) {
                if (!has(4)) return truncated("GS V");
                add(QStringLiteral("GS V %1 %2 feed %3 and cut")
                        .arg(m)
                        .arg(QLatin1String(m == 65 ? "full" : "partial"))
                        .arg(at(3)));
                m_pos += 4;
            } else {
                add(QStringLiteral("GS V %1 %2 cut")
                        .arg(digitValue(static_cast<unsigned char>(m)))
                        .arg(QLatin1String(
                            digitValue(static_cast<unsigned char>(m)) == 0 ? "full" : "partial")));
                m_pos += 3;
            }
            // Every cut ends the current line.
            endLine();
            return;
        }
        if (c == '!') {
            if (!has(3)) return truncated("GS !");
            add(QStringLiteral("GS ! character size %1").arg(hexByte(at(2))));
            m_pos += 3;
            return;
        }
        // An unknown GS command is shown with its command byte and consumes two bytes.
        add(QStringLiteral("GS %1").arg(
            c >= 0x20 && c <= 0x7E ? QString(QLatin1Char(static_cast<char>(c))) : hexByte(c)));
        m_pos += 2;
    }

    const QByteArray& m_bytes;
    EscPosDecodeOptions m_options;
    qsizetype m_pos = 0;
    QString m_text;
    QStringList m_parts;
    QStringList m_lines;
};

}  // namespace

// The Decoder is a temporary, so its reference to `bytes` stays valid for the whole call.
QStringList decodeEscPos(const QByteArray& bytes, const EscPosDecodeOptions& options) {
    return Decoder(bytes, options).run();
}

}  // namespace zivora::testing
