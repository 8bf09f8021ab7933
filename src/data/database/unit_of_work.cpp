/*
 * Runs writes as one transaction or, when one is already open, as a savepoint inside it.
 * AppDatabase's m_openScope points at the innermost live scope: each constructor pushes itself,
 * and commit or the destructor pops back to m_outer, so scopes must end in reverse order. Changes
 * climb through m_outer until the outermost commit notifies them.
 */
#include "data/database/unit_of_work.h"

#include "core/errors.h"
#include "core/logging.h"
#include "data/database/app_database.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <atomic>

namespace zivora {

namespace {

bool inTransaction(SQLite::Database& db) {
    // Autocommit off means a transaction is open on this connection, whoever began it.
    return sqlite3_get_autocommit(db.getHandle()) == 0;
}

std::string nextSavepointName() {
    static std::atomic<unsigned> counter{0};
    // One counter for every connection and thread, so names never repeat: zivora_uow_1,
    // zivora_uow_2, and so on.
    return "zivora_uow_" + std::to_string(++counter);
}

}  // namespace

UnitOfWork::UnitOfWork(AppDatabase& database, Begin begin)
    : m_database(database), m_db(database.database()), m_outer(nullptr) {
    if (inTransaction(m_db)) {
        m_savepoint = nextSavepointName();
        m_db.exec("SAVEPOINT " + m_savepoint);
        // Null when the open transaction was begun outside any UnitOfWork.
        m_outer = database.m_openScope;
    } else {
        const bool writer = database.m_access == AppDatabase::Access::readWrite;
        m_db.exec(begin == Begin::immediate && writer ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    database.m_openScope = this;
}

UnitOfWork::~UnitOfWork() {
    if (m_done) return;
    m_database.m_openScope = m_outer;
    try {
        // SQLite may already have rolled the whole transaction back (a full disk).
        if (!inTransaction(m_db)) return;
        if (m_savepoint.empty()) {
            m_db.exec("ROLLBACK");
        } else {
            m_db.exec("ROLLBACK TO " + m_savepoint);
            // ROLLBACK TO undoes the writes but leaves the savepoint open; RELEASE removes it.
            m_db.exec("RELEASE " + m_savepoint);
        }
    } catch (const std::exception& e) {
        qCWarning(lcData).noquote() << "rollback failed:" << errorText(e);
    } catch (...) {
        qCWarning(lcData) << "rollback failed: erreur inconnue";
    }
}

void UnitOfWork::commit() {
    if (m_done) return;
    m_db.exec(m_savepoint.empty() ? std::string("COMMIT") : "RELEASE " + m_savepoint);
    // Set only after the statement succeeds, so a failed commit is still rolled back by the
    // destructor.
    m_done = true;
    m_database.m_openScope = m_outer;
    if (m_outer) {
        m_outer->m_changes |= m_changes;
    } else if (ChangeNotices* notices = m_database.changeNotices()) {
        // Outermost, or inside a transaction someone else owns and will end
        // without telling anybody: this is the last moment we know about it.
        notices->notify(m_changes);
    }
}

}  // namespace zivora
