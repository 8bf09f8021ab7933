/*
 * Reads the run-time settings: a non-blank environment variable replaces the build default,
 * trimmed, and the version always comes from the build.
 */
#include "core/config.h"

namespace zivora {

namespace {
QString setting(const char* envName, const char* buildDefault) {
    const QString env = qEnvironmentVariable(envName).trimmed();
    return env.isEmpty() ? QString::fromUtf8(buildDefault) : env;
}
}  // namespace

QString apiBaseUrl() {
    return setting("ZIVORA_API_BASE_URL", ZIVORA_API_BASE_URL_DEFAULT);
}

QString websiteUrl() {
    return setting("ZIVORA_WEBSITE_URL", ZIVORA_WEBSITE_URL_DEFAULT);
}

QString versionText() {
    return QStringLiteral(ZIVORA_VERSION_TEXT);
}

}  // namespace zivora
