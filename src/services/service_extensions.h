#pragma once

#include "data/database/row_map.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace zivora {

class PreferenceStore;

// An addition to the synchronised data that a service may or may not take: columns on
// tables every service has, and tables of its own. A service names those it takes.
struct ServiceExtension {
    struct Column {
        std::string table;
        std::string column;
    };
    QString name;
    std::vector<Column> columns;
    std::vector<std::string> ownTables;
};

// What the web service said it takes beyond the first columns of the nine tables, read
// from every pull and push answer ("extensions": a list of names; an answer without it
// takes none) and kept in the preferences for the service address and company it was read
// from. Until a service names an addition, the device keeps its values local: its columns
// leave the pushed rows, its tables stay unsent, and a received row without its column
// keeps the local value.
class ServiceExtensions {
public:
    // `serviceAddress`: the base URL the answers come from. The company is the local
    // database's (its preference); a list read for another address or company is forgotten.
    ServiceExtensions(PreferenceStore& preferences, QString serviceAddress);

    // Every addition this program knows, with its columns and tables.
    static const std::vector<ServiceExtension>& known();
    // The additions' columns on `table`, whatever the service takes.
    static std::vector<std::string> columnsOn(const std::string& table);

    bool takes(QStringView name) const;
    QStringList taken() const;

    // Reads the list of an answer and keeps it; answers the names it did not hold before.
    QStringList readAnswer(const RowMap& answer);
    void forget();

    // What a push must leave out: the columns of `table` the service does not take, and
    // whether the whole table waits (one of an addition not taken).
    std::vector<std::string> columnsToHold(const std::string& table) const;
    bool holdsTable(const std::string& table) const;
    // The row as the service may take it (columns held back removed).
    RowMap forPush(const std::string& table, RowMap row) const;

    // The rows holding a value of these additions go up with the next push: flagged rows
    // become unsynchronised, rows of the change log are logged again. Columns missing
    // from the file are skipped. Call inside a transaction. Answers the rows marked.
    static int markPending(SQLite::Database& db, const QStringList& names);

private:
    QString _scope() const;

    PreferenceStore& m_preferences;
    QString m_address;
};

}  // namespace zivora
