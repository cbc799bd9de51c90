// The thin layer between the application and SQLite: statement texts
// composed from a small table description, and whole-table save and load of
// ordered lists of UTF-16 strings. A string table has the one column
// "string varchar"; a row holds an entry's UTF-8 form plus one zero byte
// (the byte counted in the bound length), an empty entry is NULL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AppContext;
struct sqlite3;
struct sqlite3_stmt;

using StringList = std::vector<std::u16string>;

struct ColumnSpec {
    const char* name;
    const char* type;  // may be null or empty
};

// Columns end at the first entry whose name is null or empty.
struct TableSchema {
    const char* tableName;
    const ColumnSpec* columns;
};

inline constexpr uint32_t kStatementCapacity = 2048;
inline constexpr uint32_t kLoadCapacityUnits = 2048;

struct RecordStore {
    // Each composes its statement in statement (kStatementCapacity bytes).
    // Every operation returns -1 for a null or empty table name.
    static int dropTable(sqlite3* db, char* statement, const char* tableName);
    // -1 without a table name or when the statement does not fit.
    static int createTable(sqlite3* db, char* statement, const TableSchema* schema);
    // 0 when prepared; -1 without a table name; otherwise non-zero.
    static int prepareInsert(sqlite3* db, sqlite3_stmt** insert, char* statement,
                             const TableSchema* schema);

    // Replaces the table's rows by the list, first to last, all in one
    // transaction: a failure anywhere rolls back and leaves the table as it
    // was. Returns the entries written, or -1 when nothing was changed.
    static int32_t saveStrings(AppContext* allocator, const StringList& list, sqlite3* db,
                               const char* tableName);
    // Appends the table's rows to the list; returns how many (0 when the
    // table is missing or cannot be read, -1 without a table name).
    static int32_t loadStrings(StringList* list, sqlite3* db, const char* tableName);
};
