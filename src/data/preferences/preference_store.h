#pragma once

#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace zivora {

// The persistent key-value store: text, 64-bit integer and boolean values, an
// absent key distinct from an empty text. Kept as an INI file in the
// application-support folder. Each value is stored with its type so that a text
// "12" never reads as the integer 12.
class PreferenceStore {
public:
    // "preferences.ini" in the application-support folder (created when missing).
    PreferenceStore();
    explicit PreferenceStore(QString path);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    // The default file's path, from AppPaths.
    static QString defaultFilePath();

    QString filePath() const;

    bool contains(const char* key) const;

    // Each getter gives nothing when the key is absent or holds another type.
    std::optional<QString> getString(const char* key) const;
    std::optional<qint64> getInt(const char* key) const;
    std::optional<bool> getBool(const char* key) const;

    void setString(const char* key, const QString& value);
    void setInt(const char* key, qint64 value);
    void setBool(const char* key, bool value);
    void remove(const char* key);

private:
    std::unique_ptr<QSettings> m_settings;
};

}  // namespace zivora
