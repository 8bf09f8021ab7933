#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace zivora {

// What the login screen needs from the account service: log in, or throw with
// any error. The application gives it the real AuthService; tests give a fake.
class LoginBackend {
public:
    virtual ~LoginBackend() = default;
    virtual QCoro::Task<void> login(QString identifier, QString password) = 0;
};

}  // namespace zivora
