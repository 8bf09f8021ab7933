#pragma once

#include <cstddef>
#include <string>

namespace zivora::server {

// Argon2id cost. Production uses libsodium's "interactive" limits; tests pass the minimum
// so a run stays short. The cost is written into each hash, so verifying follows it.
struct HashCost {
    unsigned long long opsLimit;
    std::size_t memLimit;

    static HashCost interactive();
    static HashCost minimum();
};

// Makes sure libsodium is ready; throws when it cannot start.
void initCrypto();

std::string hashPassword(const std::string& password, const HashCost& cost);
bool verifyPassword(const std::string& password, const std::string& hash);

// A new bearer token: 256 random bits as 64 lower-case hex characters.
std::string newToken();
// What the store keeps of a token: the hex SHA-256 of its text.
std::string tokenDigest(const std::string& token);

// A password for a new account, printed once: letters and digits without look-alikes.
std::string generatePassword(std::size_t length = 20);

}  // namespace zivora::server
