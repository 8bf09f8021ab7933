/*
 * Wraps libsodium for account secrets: Argon2id password hashes in libsodium's string form, random
 * bearer tokens with their SHA-256 digests, and generated passwords. initCrypto has to succeed
 * first, because each function here calls into libsodium.
 */
#include "credentials.h"

#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace zivora::server {

HashCost HashCost::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost HashCost::minimum() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

void initCrypto() {
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium ne peut pas démarrer.");
    }
}

std::string hashPassword(const std::string& password, const HashCost& cost) {
    char out[crypto_pwhash_STRBYTES];
    // The output is a NUL-terminated string that carries the algorithm, cost and salt, which is
    // why verifyPassword needs no HashCost.
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.opsLimit, cost.memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("Mémoire insuffisante pour le hachage du mot de passe.");
    }
    return out;
}

bool verifyPassword(const std::string& password, const std::string& hash) {
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string newToken() {
    // 32 random bytes become 64 hex characters plus the terminator, hence the 65-byte buffer. The
    // raw bytes are wiped from the stack once they are encoded.
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return hex;
}

std::string tokenDigest(const std::string& token) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string generatePassword(std::size_t length) {
    static const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // randombytes_uniform picks each alphabet index with equal chance, so every character is
        // drawn uniformly.
        out.push_back(alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))]);
    }
    return out;
}

}  // namespace zivora::server
