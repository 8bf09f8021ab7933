#pragma once

#include <QLoggingCategory>

// One category per layer, so a log can be filtered by where a message came from
// (QT_LOGGING_RULES="zivora.data.debug=true"). Never log a token or a password.
Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcData)
Q_DECLARE_LOGGING_CATEGORY(lcServices)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
