#pragma once

#include "services/token_source.h"

namespace zivora::testing {

// Gives the token the test set, counting how often it was asked.
class FixedTokenSource final : public TokenSource {
public:
    explicit FixedTokenSource(std::optional<QString> value = std::nullopt)
        : token(std::move(value)) {}
    QCoro::Task<std::optional<QString>> bearerToken() override {
        ++asked;
        std::optional<QString> copy = token;
        co_return copy;
    }

    std::optional<QString> token;
    int asked = 0;
};

}  // namespace zivora::testing
