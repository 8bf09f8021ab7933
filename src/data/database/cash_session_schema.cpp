/*
 * Creates, when missing, the till's three tables, the session column of ventes and their indexes.
 * Every statement does nothing on a file that already has what it adds, so ensure can run at each
 * open. tables() gives the three synchronised tables in one fixed order, which ensure also walks
 * to index their unsent rows, and isInstalled judges by the sessions table alone.
 */
#include "data/database/cash_session_schema.h"

#include "data/database/sql.h"

#include <SQLiteCpp/Database.h>

#include <algorithm>

namespace zivora::cash_schema {

const std::vector<std::string>& tables() {
    // Built once on the first call; every caller gets a reference to the same vector.
    static const std::vector<std::string> names = {kSettings, kSessions, kMovements};
    return names;
}

bool isInstalled(SQLite::Database& db) {
    return sql::tableExists(db, kSessions);
}

void ensure(SQLite::Database& db) {
    db.exec(
        "CREATE TABLE IF NOT EXISTS parametres_caisse (\n"
        "  id TEXT PRIMARY KEY,\n"
        "  valeur INTEGER NOT NULL,\n"
        "  updated_at TEXT NOT NULL,\n"
        "  is_synced INTEGER NOT NULL DEFAULT 0\n"
        ")");
    db.exec(
        "CREATE TABLE IF NOT EXISTS sessions_caisse (\n"
        "  id TEXT PRIMARY KEY,\n"
        "  appareil_id TEXT NOT NULL,\n"
        "  appareil_nom TEXT NOT NULL,\n"
        "  ouverte_par TEXT NOT NULL,\n"
        "  ouverte_le TEXT NOT NULL,\n"
        "  fond_caisse REAL NOT NULL,\n"
        "  statut TEXT NOT NULL,\n"
        "  fermee_par TEXT,\n"
        "  fermee_le TEXT,\n"
        "  especes_attendues REAL,\n"
        "  especes_comptees REAL,\n"
        "  ecart REAL,\n"
        "  autres_comptes TEXT,\n"
        "  updated_at TEXT NOT NULL,\n"
        "  is_synced INTEGER NOT NULL DEFAULT 0\n"
        ")");
    // A movement must name its session; SQLite enforces this foreign key only on a connection
    // where foreign_keys is turned on.
    db.exec(
        "CREATE TABLE IF NOT EXISTS mouvements_caisse (\n"
        "  id TEXT PRIMARY KEY,\n"
        "  session_id TEXT NOT NULL,\n"
        "  type TEXT NOT NULL,\n"
        "  montant REAL NOT NULL,\n"
        "  moyen TEXT NOT NULL DEFAULT 'cash',\n"
        "  motif TEXT NOT NULL,\n"
        "  reference_id TEXT,\n"
        "  utilisateur TEXT NOT NULL,\n"
        "  date TEXT NOT NULL,\n"
        "  is_synced INTEGER NOT NULL DEFAULT 0,\n"
        "  FOREIGN KEY (session_id) REFERENCES sessions_caisse (id)\n"
        ")");
    // SQLite has no ADD COLUMN IF NOT EXISTS, so the column list decides; a file that already has
    // session_id is not altered.
    const auto cols = sql::tableColumns(db, "ventes");
    if (std::find(cols.begin(), cols.end(), kSaleSessionColumn) == cols.end())
        db.exec("ALTER TABLE ventes ADD COLUMN session_id TEXT");

    // A session's sales without reading the history; sales outside any session
    // (every sale of a shop that does not use them) take no room in it.
    db.exec(
        "CREATE INDEX IF NOT EXISTS idx_ventes_session ON ventes (session_id) WHERE session_id "
        "IS NOT NULL");
    db.exec(
        "CREATE INDEX IF NOT EXISTS idx_mouvements_caisse_session ON mouvements_caisse "
        "(session_id)");
    db.exec(
        "CREATE INDEX IF NOT EXISTS idx_sessions_caisse_ouverte ON sessions_caisse (ouverte_le)");
    // One open session per till, whatever writes the row.
    db.exec(
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_sessions_caisse_une_ouverte ON sessions_caisse "
        "(appareil_id) WHERE statut = 'OUVERTE'");
    // One partial index per table, e.g. idx_sessions_caisse_unsynced over the rows with is_synced
    // = 0, so finding unsent rows reads only those; the names are quoted as identifiers.
    for (const std::string& table : tables())
        db.exec("CREATE INDEX IF NOT EXISTS " + sql::quoteIdentifier("idx_" + table + "_unsynced") +
                " ON " + sql::quoteIdentifier(table) + " (is_synced) WHERE is_synced = 0");
}

}  // namespace zivora::cash_schema
