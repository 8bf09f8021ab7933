/*
 * Builds applyPush on the engine's inPushTransaction, so every row is resolved and written in one
 * transaction.
 */
#include "store.h"

#include "push_engine.h"
#include "row_rules.h"
#include "server_time.h"

namespace zivora::server {

PushOutcome Store::applyPush(std::int64_t companyId, const std::vector<SyncRow>& rows,
                             const RowResolver& resolve, std::optional<std::int64_t> origin) {
    PushOutcome outcome;
    // runPush fills outcome by reference; its answer, whether it wrote, decides whether the
    // company clock moves to the returned stamp.
    outcome.stamp = inPushTransaction(companyId, [&](PushTransaction& tx) {
        return runPush(tx, rows, resolve, outcome, origin);
    });
    return outcome;
}

PushOutcome Store::applyPush(std::int64_t companyId, const std::vector<SyncRow>& rows) {
    return applyPush(companyId, rows, PushRules(true, currentTimeMs()));
}

}  // namespace zivora::server
