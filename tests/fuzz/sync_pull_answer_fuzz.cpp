// The app's handling of a pull answer ("data", "deletions", "server_time",
// refusals), after a push whose every row the service acknowledged.
#include "sync_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zivora::ServiceResponse pull = zivora::fuzzing::answerFrom(data, size);
    zivora::fuzzing::runSync(nullptr, &pull);
    return 0;
}
