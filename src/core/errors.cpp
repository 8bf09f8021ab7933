#include "core/errors.h"

namespace zivora {

// m_message is declared before m_what, so it is already set when text() builds the std::string
// that what() returns.
AppException::AppException(QString message)
    : m_message(std::move(message)), m_what(text().toStdString()) {}

UnsupportedOperation::UnsupportedOperation(QString message)
    : m_message(std::move(message)), m_what(text().toStdString()) {}

RecordTypeError::RecordTypeError(const std::string& key, const std::string& expected,
                                 const std::string& found)
    : std::runtime_error("type error: key '" + key + "' must be " + expected + ", found " + found),
      m_key(key) {}

QString errorText(const std::exception& e) {
    // The two application exception types give their prefixed text; every other exception gives
    // what() decoded as UTF-8.
    if (const auto* app = dynamic_cast<const AppException*>(&e)) return app->text();
    if (const auto* unsupported = dynamic_cast<const UnsupportedOperation*>(&e))
        return unsupported->text();
    return QString::fromUtf8(e.what());
}

QString errorText(const std::exception_ptr& e) {
    // A null pointer gives an empty text.
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return errorText(ex);
    } catch (...) {
        // A thrown value that is not a std::exception gets this fixed French text.
        return QStringLiteral("Erreur inconnue");
    }
}

}  // namespace zivora
