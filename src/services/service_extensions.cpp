/*
 * Keeps the list of additions the web service says it takes, stored in the preferences together
 * with a scope made of the service address and the local company id, and answers from that list
 * what a push must hold back. readAnswer stores the list and scope from each answer; taken() gives
 * the list only while the stored scope is the current one, and columnsToHold, holdsTable and
 * forPush all rest on taken(). markPending then uses the database itself, so that rows whose
 * values were held back are sent again once their addition is taken.
 */
#include "services/service_extensions.h"

#include "core/logging.h"
#include "data/database/change_log.h"
#include "data/database/sql.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"

#include <SQLiteCpp/Database.h>

#include <algorithm>

namespace zivora {

namespace {

// A table with an is_synced column is tracked by that flag; markPending tries this before the
// change log.
bool isFlaggedTable(SQLite::Database& db, const std::string& table) {
    const auto cols = sql::tableColumns(db, table);
    return std::find(cols.begin(), cols.end(), "is_synced") != cols.end();
}

bool hasColumn(SQLite::Database& db, const std::string& table, const std::string& column) {
    const auto cols = sql::tableColumns(db, table);
    return std::find(cols.begin(), cols.end(), column) != cols.end();
}

}  // namespace

ServiceExtensions::ServiceExtensions(PreferenceStore& preferences, QString serviceAddress)
    : m_preferences(preferences), m_address(std::move(serviceAddress)) {}

const std::vector<ServiceExtension>& ServiceExtensions::known() {
    // A new addition is one entry here; the service names it in its kExtensions.
    static const std::vector<ServiceExtension> list = {
        {QStringLiteral("code_barre"), {{"produits", "code_barre"}}, {}},
        {QStringLiteral("plafond_credit"), {{"clients", "plafond_credit"}}, {}},
        {QStringLiteral("sessions_caisse"),
         {{"ventes", "session_id"}},
         {"parametres_caisse", "sessions_caisse", "mouvements_caisse"}},
    };
    return list;
}

std::vector<std::string> ServiceExtensions::columnsOn(const std::string& table) {
    std::vector<std::string> out;
    for (const ServiceExtension& e : known())
        for (const auto& c : e.columns)
            if (c.table == table) out.push_back(c.column);
    return out;
}

// Address and company id joined by '|': address A with company 42 gives "A|42", and with no
// company id stored it gives "A|" alone.
QString ServiceExtensions::_scope() const {
    const auto company = m_preferences.getInt(prefkeys::localSqliteCompanyId);
    return m_address + QLatin1Char('|') + (company ? QString::number(*company) : QString());
}

QStringList ServiceExtensions::taken() const {
    // A list stored for another address or company reads as none, so every addition is held back
    // until this service names it again.
    if (m_preferences.getString(prefkeys::serviceExtensionsScope) != _scope()) return {};
    const auto text = m_preferences.getString(prefkeys::serviceExtensions);
    if (!text) return {};
    // Parsed with no callback and without exceptions, so damaged text reaches the is_array check
    // below and gives no names; entries that are not strings are skipped.
    const RowMap list = RowMap::parse(text->toStdString(), nullptr, false);
    QStringList names;
    if (!list.is_array()) return names;
    for (const RowMap& name : list)
        if (name.is_string()) names.push_back(QString::fromStdString(name.get<std::string>()));
    return names;
}

bool ServiceExtensions::takes(QStringView name) const {
    const QStringList names = taken();
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& n) { return QStringView(n) == name; });
}

// Names are kept in the order received with duplicates dropped. An answer with no "extensions"
// array gives an empty list, which is stored too. Example: before ["code_barre"], answer
// ["code_barre","sessions_caisse","code_barre"] gives names [code_barre, sessions_caisse] and
// added [sessions_caisse].
QStringList ServiceExtensions::readAnswer(const RowMap& answer) {
    QStringList names;
    if (answer.is_object())
        if (const auto it = answer.find("extensions"); it != answer.end() && it->is_array())
            for (const RowMap& name : *it)
                if (name.is_string() &&
                    !names.contains(QString::fromStdString(name.get<std::string>())))
                    names.push_back(QString::fromStdString(name.get<std::string>()));
    // Read under the current scope, so after a change of address or company every named addition
    // counts as added.
    const QStringList before = taken();
    QStringList added;
    for (const QString& name : names)
        if (!before.contains(name)) added.push_back(name);
    // The scope test is needed: with a foreign scope, before is empty, so an empty answer equals
    // it and would otherwise leave the old scope stored.
    if (names != before || m_preferences.getString(prefkeys::serviceExtensionsScope) != _scope()) {
        RowMap list = RowMap::array();
        for (const QString& name : names) list.push_back(name.toStdString());
        m_preferences.setString(prefkeys::serviceExtensions, QString::fromStdString(list.dump()));
        m_preferences.setString(prefkeys::serviceExtensionsScope, _scope());
    }
    return added;
}

void ServiceExtensions::forget() {
    m_preferences.remove(prefkeys::serviceExtensions);
    m_preferences.remove(prefkeys::serviceExtensionsScope);
}

// Columns of additions the service has not named. Example: with nothing taken, "ventes" gives
// ["session_id"].
std::vector<std::string> ServiceExtensions::columnsToHold(const std::string& table) const {
    std::vector<std::string> out;
    const QStringList names = taken();
    for (const ServiceExtension& e : known()) {
        if (names.contains(e.name)) continue;
        for (const auto& c : e.columns)
            if (c.table == table) out.push_back(c.column);
    }
    return out;
}

// True for an addition's own table while that addition is not taken, e.g. "mouvements_caisse"
// until "sessions_caisse" is named.
bool ServiceExtensions::holdsTable(const std::string& table) const {
    const QStringList names = taken();
    return std::any_of(known().begin(), known().end(), [&](const ServiceExtension& e) {
        return !names.contains(e.name) &&
               std::find(e.ownTables.begin(), e.ownTables.end(), table) != e.ownTables.end();
    });
}

RowMap ServiceExtensions::forPush(const std::string& table, RowMap row) const {
    // A row that is not an object is returned unchanged.
    if (!row.is_object()) return row;
    for (const std::string& column : columnsToHold(table)) row.erase(column);
    return row;
}

// Only additions in `names` are marked. For each column, a missing table or column is skipped. A
// flagged table has its rows reset to unsynchronised. Otherwise, when the change log is installed
// and the table is logged, an entry is added per row. Any other table marks nothing.
int ServiceExtensions::markPending(SQLite::Database& db, const QStringList& names) {
    int total = 0;
    const bool logInstalled = changelog::isInstalled(db);
    const auto& logged = changelog::loggedTables();
    for (const ServiceExtension& e : known()) {
        if (!names.contains(e.name)) continue;
        for (const auto& c : e.columns) {
            if (!sql::tableExists(db, c.table) || !hasColumn(db, c.table, c.column)) continue;
            const std::string table = sql::quoteIdentifier(c.table);
            const std::string column = sql::quoteIdentifier(c.column);
            int marked = 0;
            if (isFlaggedTable(db, c.table)) {
                // Only rows that are currently synced are reset, so rows already pending do not
                // add to the count.
                marked = sql::execute(db, "UPDATE " + table + " SET is_synced = 0 WHERE " + column +
                                              " IS NOT NULL AND is_synced <> 0");
            } else if (logInstalled &&
                       std::find(logged.begin(), logged.end(), c.table) != logged.end()) {
                marked = sql::execute(db,
                                      "INSERT INTO sync_change_log (table_name, row_id) SELECT ?, "
                                      "id FROM " +
                                          table + " WHERE " + column + " IS NOT NULL",
                                      {RowMap(c.table)});
            }
            // The total adds up the counts that sql::execute returns for each column's statement.
            total += marked;
            if (marked > 0)
                qCInfo(lcServices).noquote()
                    << "service now takes" << e.name << "-" << marked << "row(s) of"
                    << QString::fromStdString(c.table) << "to send again";
        }
    }
    return total;
}

}  // namespace zivora
