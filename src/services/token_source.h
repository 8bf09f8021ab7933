#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace zivora {

// Where the service client gets the bearer token of the logged-in user.
class TokenSource {
public:
    virtual ~TokenSource() = default;
    // The token, or nothing when nobody is logged in.
    virtual QCoro::Task<std::optional<QString>> bearerToken() = 0;
};

}  // namespace zivora
