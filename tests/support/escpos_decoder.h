#pragma once

#include <QByteArray>
#include <QStringList>

namespace zivora::testing {

struct EscPosDecodeOptions {
    bool drawImages = false;  // draw bit-image bands as rows of '#' and '.'
};

// One output line per printed line: the commands met on the way, named, then the
// text in quotes. Unknown bytes are shown in hex, so nothing is hidden.
QStringList decodeEscPos(const QByteArray& bytes, const EscPosDecodeOptions& options = {});

}  // namespace zivora::testing
