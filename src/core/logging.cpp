/*
 * Defines the five per-layer logging categories, each named "zivora." followed by its layer.
 */
#include "core/logging.h"

namespace zivora {

Q_LOGGING_CATEGORY(lcCore, "zivora.core")
Q_LOGGING_CATEGORY(lcData, "zivora.data")
Q_LOGGING_CATEGORY(lcServices, "zivora.services")
Q_LOGGING_CATEGORY(lcApp, "zivora.app")
Q_LOGGING_CATEGORY(lcUi, "zivora.ui")

}  // namespace zivora
