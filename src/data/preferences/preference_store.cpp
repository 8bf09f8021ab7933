/*
 * Stores preferences in a QSettings INI file. Each value is written with a type tag ("s:", "i:",
 * "b:"), so each getter rejects a value stored under another type. Every setter and remove calls
 * sync right after the change. Keys are plain C strings converted to QString before each access.
 */
#include "data/preferences/preference_store.h"

#include "core/app_paths.h"

#include <QDir>
#include <QSettings>

namespace zivora {

namespace {
// Stored form: "s:<text>", "i:<integer>", "b:true"/"b:false".
QString keyOf(const char* key) {
    return QString::fromUtf8(key);
}
}  // namespace

QString PreferenceStore::defaultFilePath() {
    const QString dir = AppPaths::appSupportDir();
    // The folder is created before QSettings is given the path, so the file can be written on
    // first save.
    QDir().mkpath(dir);
    return QDir(dir).filePath(QStringLiteral("preferences.ini"));
}

PreferenceStore::PreferenceStore() : PreferenceStore(defaultFilePath()) {}

PreferenceStore::PreferenceStore(QString path)
    : m_settings(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

PreferenceStore::~PreferenceStore() = default;

QString PreferenceStore::filePath() const {
    return m_settings->fileName();
}

bool PreferenceStore::contains(const char* key) const {
    return m_settings->contains(keyOf(key));
}

std::optional<QString> PreferenceStore::getString(const char* key) const {
    const QVariant v = m_settings->value(keyOf(key));
    if (!v.isValid()) return std::nullopt;
    const QString raw = v.toString();
    // A stored "s:" with nothing after it reads as an empty text, which is distinct from an absent
    // key.
    if (!raw.startsWith(QLatin1String("s:"))) return std::nullopt;
    return raw.mid(2);
}

std::optional<qint64> PreferenceStore::getInt(const char* key) const {
    const QVariant v = m_settings->value(keyOf(key));
    if (!v.isValid()) return std::nullopt;
    const QString raw = v.toString();
    if (!raw.startsWith(QLatin1String("i:"))) return std::nullopt;
    bool ok = false;
    // "i:12" gives 12; "i:abc" or "i:" gives nothing.
    const qint64 n = raw.mid(2).toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

std::optional<bool> PreferenceStore::getBool(const char* key) const {
    const QVariant v = m_settings->value(keyOf(key));
    if (!v.isValid()) return std::nullopt;
    const QString raw = v.toString();
    // Only these two exact forms are read; "b:TRUE" or "b:1" gives nothing.
    if (raw == QLatin1String("b:true")) return true;
    if (raw == QLatin1String("b:false")) return false;
    return std::nullopt;
}

void PreferenceStore::setString(const char* key, const QString& value) {
    m_settings->setValue(keyOf(key), QStringLiteral("s:") + value);
    // sync writes the change to the file at once instead of waiting for QSettings to flush.
    m_settings->sync();
}

void PreferenceStore::setInt(const char* key, qint64 value) {
    m_settings->setValue(keyOf(key), QStringLiteral("i:") + QString::number(value));
    m_settings->sync();
}

void PreferenceStore::setBool(const char* key, bool value) {
    m_settings->setValue(keyOf(key), value ? QStringLiteral("b:true") : QStringLiteral("b:false"));
    m_settings->sync();
}

void PreferenceStore::remove(const char* key) {
    m_settings->remove(keyOf(key));
    m_settings->sync();
}

}  // namespace zivora
