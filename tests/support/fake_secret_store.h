#pragma once

#include "services/secret_store.h"

#include <optional>

namespace zivora::testing {

// Keeps the token in memory; can be told to refuse writes.
class MemorySecretStore final : public SecretStore {
public:
    // A copy: this QCoro version moves from an lvalue given to co_return.
    QCoro::Task<std::optional<QString>> readToken() override {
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
};

// Installs a MemorySecretStore as the process-wide store for its lifetime.
class ScopedMemorySecretStore {
public:
    ScopedMemorySecretStore() { SecretStore::setInstance(&store); }
    ~ScopedMemorySecretStore() { SecretStore::setInstance(nullptr); }
    ScopedMemorySecretStore(const ScopedMemorySecretStore&) = delete;
    ScopedMemorySecretStore& operator=(const ScopedMemorySecretStore&) = delete;

    MemorySecretStore store;
};

}  // namespace zivora::testing
