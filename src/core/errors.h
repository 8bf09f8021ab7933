#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace zivora {

// A refusal the user must read. Its text form is "Exception: " + message.
class AppException : public std::exception {
public:
    explicit AppException(QString message);
    const QString& message() const { return m_message; }
    QString text() const { return QStringLiteral("Exception: ") + m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// An operation this platform does not offer (Bluetooth printing on desktop).
class UnsupportedOperation : public std::exception {
public:
    explicit UnsupportedOperation(QString message);
    const QString& message() const { return m_message; }
    QString text() const { return QStringLiteral("Unsupported operation: ") + m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// A row value that is missing or of the wrong kind when a record is read.
class RecordTypeError : public std::runtime_error {
public:
    RecordTypeError(const std::string& key, const std::string& expected, const std::string& found);
    const std::string& key() const { return m_key; }

private:
    std::string m_key;
};

// The text a screen shows after its own prefix.
QString errorText(const std::exception& e);
QString errorText(const std::exception_ptr& e);

}  // namespace zivora
