// The app's handling of a push answer ("synced_ids", "rejected", "stale_data",
// refusals), on a database with pending rows; the pull answers nothing new.
#include "sync_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zivora::ServiceResponse push = zivora::fuzzing::answerFrom(data, size);
    zivora::fuzzing::runSync(&push, nullptr);
    return 0;
}
