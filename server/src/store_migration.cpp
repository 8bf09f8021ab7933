/*
 * Reads a whole SQLite store file into a StoreCopy, one table after another: companies, users,
 * tokens, synchronised rows and announcements. The file is first opened through SqliteStore so its
 * schema is current, then reopened read-only and scanned with plain SELECTs. Nullable columns stay
 * empty optionals when NULL. Companies, users and announcements come in id order; tokens and rows
 * come in whatever order SQLite returns.
 */
#include "pg_store.h"
#include "sqlite_store.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace zivora::server {

StoreCopy copySqliteStore(const std::string& file) {
    // Opening it through the store first brings an older file up to the current schema.
    SqliteStore{file};
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    StoreCopy copy;
    SQLite::Statement companies(db,
                                "SELECT id, name, is_active, block_message, block_code, "
                                "change_clock, created_at FROM companies ORDER BY id");
    while (companies.executeStep()) {
        StoreCopy::CompanyRow row;
        row.company.id = companies.getColumn(0).getInt64();
        row.company.name = companies.getColumn(1).getString();
        row.company.isActive = companies.getColumn(2).getInt() != 0;
        row.company.blockMessage = companies.getColumn(3).getString();
        row.company.blockCode = companies.getColumn(4).getString();
        // The clock travels with the company, since later stamps are taken from it as max(now,
        // clock + 1).
        row.changeClock = companies.getColumn(5).getInt64();
        row.createdAt = companies.getColumn(6).getString();
        copy.companies.push_back(std::move(row));
    }
    SQLite::Statement users(db,
                            "SELECT id, company_id, login, name, role, is_active, password_hash, "
                            "created_at FROM users ORDER BY id");
    while (users.executeStep()) {
        StoreCopy::UserRow row;
        row.user.id = users.getColumn(0).getInt64();
        row.user.companyId = users.getColumn(1).getInt64();
        row.user.login = users.getColumn(2).getString();
        row.user.name = users.getColumn(3).getString();
        row.user.role = users.getColumn(4).getString();
        row.user.isActive = users.getColumn(5).getInt() != 0;
        row.user.passwordHash = users.getColumn(6).getString();
        row.createdAt = users.getColumn(7).getString();
        copy.users.push_back(std::move(row));
    }
    SQLite::Statement tokens(db,
                             "SELECT token_digest, user_id, created_at, revoked_at, session_id "
                             "FROM tokens");
    while (tokens.executeStep()) {
        StoreCopy::TokenRow row;
        row.digest = tokens.getColumn(0).getString();
        row.userId = tokens.getColumn(1).getInt64();
        row.createdAt = tokens.getColumn(2).getString();
        // A NULL revoked_at leaves revokedAt unset rather than empty, which keeps live tokens
        // apart from revoked ones.
        if (!tokens.getColumn(3).isNull()) {
            row.revokedAt = tokens.getColumn(3).getString();
        }
        row.sessionId = tokens.getColumn(4).getInt64();
        copy.tokens.push_back(std::move(row));
    }
    SQLite::Statement rows(db,
                           "SELECT company_id, table_name, row_id, data, change_stamp, "
                           "is_deleted, stock_base, origin FROM sync_rows");
    while (rows.executeStep()) {
        StoreCopy::Row row;
        row.companyId = rows.getColumn(0).getInt64();
        // Only table, id and JSON text come from the file; the engine's per-push flags on SyncRow
        // are not columns and keep their defaults.
        row.row = {rows.getColumn(1).getString(), rows.getColumn(2).getString(),
                   rows.getColumn(3).getString()};
        row.changeStamp = rows.getColumn(4).getInt64();
        // Rows marked deleted are copied as well, with their flag.
        row.deleted = rows.getColumn(5).getInt() != 0;
        // stock_base and origin may be NULL. origin is the session whose push stored the row as
        // sent, which pulls use to skip rows that session already holds.
        if (!rows.getColumn(6).isNull()) {
            row.stockBase = rows.getColumn(6).getInt64();
        }
        if (!rows.getColumn(7).isNull()) {
            row.origin = rows.getColumn(7).getInt64();
        }
        copy.rows.push_back(std::move(row));
    }
    SQLite::Statement announcements(
        db, "SELECT id, company_id, title, body, published_at FROM announcements ORDER BY id");
    while (announcements.executeStep()) {
        Announcement a;
        a.id = announcements.getColumn(0).getInt64();
        // A NULL company_id means an announcement for every company, kept as an absent companyId.
        if (!announcements.getColumn(1).isNull()) {
            a.companyId = announcements.getColumn(1).getInt64();
        }
        a.title = announcements.getColumn(2).getString();
        a.body = announcements.getColumn(3).getString();
        a.publishedAt = announcements.getColumn(4).getString();
        copy.announcements.push_back(std::move(a));
    }
    return copy;
}

}  // namespace zivora::server
