#pragma once

#include "services/service_client.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace zivora::fuzzing {

// The status of a fuzzed answer, from the input's first byte: "0" 200, "1" 400,
// "2" 403, "3" 500 (and so on, modulo 4); the rest is the body.
ServiceResponse answerFrom(const std::uint8_t* data, std::size_t size);

// Runs one synchronisation of a logged-in device that has pending rows (a product,
// a cash sale, a credit sale with its client debt, a supplier debt) on a copy of the
// same database file for every input, with the service's answers given in place of
// the network. It may fail; afterwards a clean synchronisation must succeed and the
// screens' reads must work (one bad answer never blocks a shop). Aborts otherwise.
// `push` and `pull` empty: the service acknowledges every pushed row / sends nothing.
void runSync(const ServiceResponse* push, const ServiceResponse* pull);

}  // namespace zivora::fuzzing
