#pragma once

#include "services/secret_store.h"

#include <optional>

namespace zivora::testing {

// Keeps the token in memory; can be told to refuse writes. Counts the reads.
class MemorySecretStore final : public SecretStore {
public:
    // A copy: this QCoro version moves from an lvalue given to co_return.
    QCoro::Task<std::optional<QString>> readToken() override {
        ++reads;
        std::optional<QString> copy = token;
        co_return copy;
    }
    QCoro::Task<void> writeToken(QString value) override {
        if (failWrites) throw SecretStoreError(QStringLiteral("refusé"));
        token = std::move(value);
        co_return;
    }
    QCoro::Task<void> removeToken() override {
        token.reset();
        co_return;
    }

    std::optional<QString> token;
    bool failWrites = false;
    int reads = 0;
};

}  // namespace zivora::testing
