#pragma once

#include "data/database/change_notices.h"

#include <string>

namespace SQLite {
class Database;
}

namespace zivora {

class AppDatabase;

// One atomic write. Begins a transaction when none is open; inside one (ours or
// anybody's) it becomes a SAVEPOINT of it, so a repository operation stays
// atomic alone and joins a larger operation that calls it.
//
// commit() commits (or releases the savepoint). Leaving the scope without it
// rolls back, to the savepoint only when nested, and never throws.
//
// touch() collects what the writes changed; the outermost commit announces the
// union once through the database's ChangeNotices. A nested commit hands its
// changes to the enclosing scope; a rollback drops them.
class UnitOfWork {
public:
    // `immediate` takes the write lock at the start: a write then never loses its
    // snapshot to another connection's commit between its first read and its first
    // write (a sale beside the search index's merges on their worker, an import
    // beside a sale). Every write of a read-write connection begins so; `deferred`
    // is kept for a read-only connection, where a write lock cannot be had.
    enum class Begin { deferred, immediate };
    explicit UnitOfWork(AppDatabase& database, Begin begin = Begin::immediate);
    ~UnitOfWork();
    UnitOfWork(const UnitOfWork&) = delete;
    UnitOfWork& operator=(const UnitOfWork&) = delete;

    SQLite::Database& db() { return m_db; }
    bool isNested() const { return !m_savepoint.empty(); }

    void touch(DataChanges what) { m_changes |= what; }
    void commit();

private:
    AppDatabase& m_database;
    SQLite::Database& m_db;
    UnitOfWork* m_outer;      // the unit of work this one joined, if any
    std::string m_savepoint;  // empty when this scope began the transaction
    DataChanges m_changes;
    bool m_done = false;
};

}  // namespace zivora
