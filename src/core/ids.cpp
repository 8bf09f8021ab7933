/*
 * Makes row ids through a swappable process-wide generator. The default generator fills 16 random
 * bytes, sets the UUID version and variant bits, and writes them as 36 lower-case hex characters
 * with dashes.
 */
#include "core/ids.h"

#include <QRandomGenerator>

namespace zivora {

namespace {
RandomIdGenerator g_random;
// Not owned: a generator installed with setInstance must outlive its use.
IdGenerator* g_generator = &g_random;
}  // namespace

IdGenerator& IdGenerator::instance() {
    return *g_generator;
}

void IdGenerator::setInstance(IdGenerator* generator) {
    g_generator = generator ? generator : &g_random;
}

QString RandomIdGenerator::newId() {
    // QRandomGenerator::system() reads the operating system's CSPRNG.
    quint32 words[4];
    // The four 32-bit words are split into bytes, most significant byte first.
    QRandomGenerator::system()->fillRange(words, 4);
    unsigned char b[16];
    for (int i = 0; i < 4; ++i) {
        b[i * 4 + 0] = static_cast<unsigned char>(words[i] >> 24);
        b[i * 4 + 1] = static_cast<unsigned char>(words[i] >> 16);
        b[i * 4 + 2] = static_cast<unsigned char>(words[i] >> 8);
        b[i * 4 + 3] = static_cast<unsigned char>(words[i]);
    }
    // The high nibble of byte 6 is set to 4 (the version), and the top two bits of byte 8 are set
    // to binary 10 (the variant).
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += QLatin1Char('-');
        out += QLatin1Char(hex[b[i] >> 4]);
        out += QLatin1Char(hex[b[i] & 0x0F]);
    }
    return out;
}

}  // namespace zivora
