#pragma once

#include <string>
#include <vector>

namespace zivora::schema {

constexpr int kVersion = 10;
constexpr const char* kDatabaseFileName = "zivora_stock.db";

// The ten tables in creation order, each with its CREATE TABLE statement.
struct TableDef {
    const char* name;
    const char* createSql;
};
const std::vector<TableDef>& tables();

// The secondary indexes the reporting and history queries rely on, each
// "CREATE INDEX IF NOT EXISTS": made on every open, so a file keeps version 10 and
// stays readable by every version of the program.
const std::vector<const char*>& indexes();

// Columns added since version 10, each added when missing at every open, like the
// indexes: the file keeps version 10, an older program reads it and ignores them.
struct AddedColumn {
    const char* table;
    const char* column;
    const char* declaration;
};
const std::vector<AddedColumn>& addedColumns();

// The six tables that carry is_synced.
const std::vector<std::string>& flaggedTables();
// The nine synchronised tables, in push order.
const std::vector<std::string>& syncedTables();

}  // namespace zivora::schema
