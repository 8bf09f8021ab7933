#pragma once

#include "support/escpos_decoder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zivora::testing {

// Bytes written as spaced hex ("1B 40 0A"), so expected streams read like a
// printer manual.
inline QByteArray hex(const char* spaced) {
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// The stream as readable lines with the commands named, for failure messages.
inline QString dump(const QByteArray& bytes) {
    return decodeEscPos(bytes).join(QLatin1Char('\n'));
}

}  // namespace zivora::testing
