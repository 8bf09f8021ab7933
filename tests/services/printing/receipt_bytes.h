#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zivora::testing {

// Bytes written as spaced hex ("1B 40 0A"), so expected streams read like a
// printer manual.
inline QByteArray hex(const char* spaced) {
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// Hex dump with one row per text line, for readable failure messages.
inline QString dump(const QByteArray& bytes) {
    QStringList rows;
    QString row;
    for (char c : bytes) {
        row += QStringLiteral("%1 ").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
        if (c == 0x0A) {
            rows << row;
            row.clear();
        }
    }
    if (!row.isEmpty()) rows << row;
    return rows.join(QLatin1Char('\n'));
}

}  // namespace zivora::testing
