#pragma once

#include <QCoro/QCoroTask>

namespace zivora {

class AppDatabase;

// Gives the shop's file the till's tables, the sales' session column and their indexes,
// on a worker with a connection of its own: the sales' index reads the whole history
// (seconds at a million sales), which the interface thread never waits for. The worker
// waits out the interface thread's writes; a write of the interface thread meanwhile is
// refused as during an import. Nothing to do for a file that has them. Throws the
// database's error.
QCoro::Task<void> installTillTables(AppDatabase& database);

}  // namespace zivora
