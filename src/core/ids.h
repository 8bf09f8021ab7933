#pragma once

#include <QString>

namespace zivora {

// Row identifiers: random version-4 UUIDs, 36 lower-case characters.
class IdGenerator {
public:
    virtual ~IdGenerator() = default;
    virtual QString newId() = 0;

    // Process-wide on purpose, like Clock: the seam tests fix ids with.
    static IdGenerator& instance();
    // Installs a generator (not owned); nullptr restores the random one.
    static void setInstance(IdGenerator* generator);
};

// Backed by the system's cryptographic random source.
class RandomIdGenerator final : public IdGenerator {
public:
    QString newId() override;
};

inline QString newId() {
    return IdGenerator::instance().newId();
}

}  // namespace zivora
