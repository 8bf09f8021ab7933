#include "store.h"

#include "row_rules.h"
#include "server_time.h"

namespace zivora::server {

PushOutcome Store::applyPush(std::int64_t companyId, const std::vector<SyncRow>& rows) {
    return applyPush(companyId, rows, PushRules(true, currentTimeMs()));
}

}  // namespace zivora::server
