#pragma once

#include <QString>

namespace zivora {

// Build settings, each overridable at run time by the environment variable of the
// same name (a blank value counts as absent).
QString apiBaseUrl();   // ZIVORA_API_BASE_URL
QString websiteUrl();   // ZIVORA_WEBSITE_URL
QString versionText();  // "1.0.16+17"

}  // namespace zivora
