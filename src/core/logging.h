#pragma once

#include <QLoggingCategory>

namespace zivora {

// One category per layer, so a support session can turn on just the part it
// looks at (QT_LOGGING_RULES="zivora.data.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcData)
Q_DECLARE_LOGGING_CATEGORY(lcServices)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcUi)

}  // namespace zivora
