#include "core/thread_runtime.h"

#include <QByteArray>
#include <QtGlobal>

namespace zivora {

void setUpThreadRuntime() {
#if defined(Q_OS_WIN) && defined(Q_CC_GNU)
    // Qt reads it once, when it compiles its first pattern.
    qputenv("QT_ENABLE_REGEXP_JIT", QByteArrayLiteral("0"));
#endif
}

}  // namespace zivora
