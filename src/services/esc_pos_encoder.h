#pragma once

// The ESC/POS command stream of the shop's tickets (the sale ticket, the closing
// report): every row resets the position, then changes alignment and emphasis only
// when they differ, then the Latin-1 text.
#include <QByteArray>
#include <QString>

namespace zivora {

enum class EscPosAlign { left, centre };

class EscPosEncoder {
public:
    static constexpr char ESC = 0x1B;
    static constexpr char GS = 0x1D;
    static constexpr char FS = 0x1C;
    static constexpr char LF = 0x0A;

    void initialise() { m_bytes.append(ESC).append('@'); }

    void row(const QString& text, EscPosAlign align, bool bold) {
        m_bytes.append(ESC).append('$').append('\0').append('\0');
        if (align != m_align) {
            m_bytes.append(ESC).append('a').append(align == EscPosAlign::centre ? '1' : '0');
            m_align = align;
        }
        if (bold != m_bold) {
            m_bytes.append(ESC).append('E').append(bold ? '\x01' : '\0');
            m_bold = bold;
        }
        m_bytes.append(FS).append('.');
        m_bytes.append(text.toLatin1());
        m_bytes.append(LF);
    }

    void feed(int lines) { m_bytes.append(ESC).append('d').append(static_cast<char>(lines)); }

    // A raster logo's bands, printed centred: the printer keeps that alignment.
    void logo(const QByteArray& bands) {
        m_bytes.append(bands);
        m_align = EscPosAlign::centre;
    }

    void cut() {
        m_bytes.append(QByteArray(5, LF));
        m_bytes.append(GS).append('V').append('0');
    }

    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    EscPosAlign m_align = EscPosAlign::left;
    bool m_bold = false;
};

}  // namespace zivora
