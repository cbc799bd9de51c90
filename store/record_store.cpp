/*
 * Composes SQL text in a caller's kStatementCapacity buffer through StatementText and runs it on
 * an open SQLite handle. saveStrings chains dropTable, createTable and prepareInsert inside one
 * begin/commit. It then binds and steps the one prepared insert per entry, borrowing each entry's
 * UTF-8 bytes from the context's allocator only for that step. loadStrings prepares a select of
 * the string column and turns each row back into UTF-16 through a fixed stack buffer.
 */
#include "store/record_store.h"

#include <sqlite3.h>

#include <cstring>

#include "app/app_context.h"
#include "store/utf_convert.h"

namespace {

// Appends pieces within kStatementCapacity; fits() tells whether all of
// them and the terminator did.
struct StatementText {
    char* out;
    uint32_t length = 0;
    bool overflow = false;

    StatementText& add(const char* piece) {
        const size_t n = std::strlen(piece);
        // The +1 keeps room for the terminator that memcpy copies with the piece. Once one piece
        // fails, every later add is ignored, so a chained call needs checking only once at the
        // end. Example: with length 2040, a 7-byte piece needs 2048 bytes and fits, while an
        // 8-byte piece sets overflow.
        if (overflow || length + n + 1 > kStatementCapacity) {
            overflow = true;
            return *this;
        }
        // Copying n + 1 bytes leaves the text terminated after every piece that fits.
        std::memcpy(out + length, piece, n + 1);
        length += static_cast<uint32_t>(n);
        return *this;
    }
    bool fits() const { return !overflow; }
};

// No statement can name a table without a name.
bool hasName(const char* tableName) {
    return tableName && tableName[0];
}

bool columnPresent(const ColumnSpec& column) {
    return column.name && column.name[0];
}

// The null entry ends the column list, as columnPresent requires; string tables have just this one
// varchar column.
constexpr ColumnSpec kStringColumns[] = {{"string", "varchar"}, {nullptr, nullptr}};

int execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

}  // namespace

int RecordStore::dropTable(sqlite3* db, char* statement, const char* tableName) {
    if (!hasName(tableName)) return -1;
    StatementText text{statement};
    // A name long enough to overflow the buffer gives SQLITE_TOOBIG instead of running a cut
    // statement.
    if (!text.add("drop table if exists ").add(tableName).fits()) return SQLITE_TOOBIG;
    return execute(db, statement);
}

int RecordStore::createTable(sqlite3* db, char* statement, const TableSchema* schema) {
    if (!hasName(schema->tableName)) return -1;
    StatementText text{statement};
    text.add("create table ").add(schema->tableName).add("(");
    // The loop also stops on a null columns pointer. Example: kStringColumns with table tb_url
    // yields "create table tb_url(string varchar)".
    for (const ColumnSpec* column = schema->columns; column && columnPresent(*column); ++column) {
        if (column != schema->columns) text.add(",");
        text.add(column->name);
        if (column->type && column->type[0]) text.add(" ").add(column->type);
    }
    if (!text.add(")").fits()) return -1;
    return execute(db, statement);
}

int RecordStore::prepareInsert(sqlite3* db, sqlite3_stmt** insert, char* statement,
                               const TableSchema* schema) {
    *insert = nullptr;
    if (!hasName(schema->tableName)) return -1;
    StatementText text{statement};
    text.add("insert into ").add(schema->tableName).add("(");
    uint32_t count = 0;
    // count numbers the columns so that the placeholder list below matches them: one column gives
    // "insert into t(string) values(?)".
    for (const ColumnSpec* column = schema->columns; column && columnPresent(*column); ++column) {
        if (count++) text.add(",");
        text.add(column->name);
    }
    text.add(") values(");
    for (uint32_t i = 0; i < count; ++i) text.add(i ? ",?" : "?");
    if (!text.add(")").fits()) return SQLITE_TOOBIG;
    return sqlite3_prepare_v2(db, statement, -1, insert, nullptr);
}

int32_t RecordStore::saveStrings(AppContext* allocator, const StringList& list, sqlite3* db,
                                 const char* tableName) {
    if (!hasName(tableName)) return -1;
    const TableSchema schema{tableName, kStringColumns};
    char statement[kStatementCapacity];
    // Everything from the drop to the last insert runs inside this transaction, so a failure at
    // any step can be rolled back to the old rows.
    if (execute(db, "begin;") != SQLITE_OK) return -1;

    sqlite3_stmt* insert = nullptr;
    bool ok = dropTable(db, statement, tableName) == SQLITE_OK &&
              createTable(db, statement, &schema) == SQLITE_OK &&
              prepareInsert(db, &insert, statement, &schema) == SQLITE_OK;
    int32_t count = 0;
    for (size_t i = 0; ok && i < list.size(); ++i) {
        const std::u16string& entry = list[i];
        uint8_t* text = nullptr;
        int bound = SQLITE_OK;
        if (entry.empty()) {
            bound = sqlite3_bind_null(insert, 1);
        } else {
            // The measuring call returns the UTF-8 length including the zero byte, and that whole
            // size is allocated, written and bound. Example: u"é" measures 3, two bytes plus the
            // zero.
            const uint32_t size = utf16ToUtf8(nullptr, 0, entry.c_str(), nullptr);
            text = static_cast<uint8_t*>(allocator->allocate(allocator, 0, size));
            // Storing the entry as empty would lose it: the save fails instead.
            if (!text) {
                ok = false;
                break;
            }
            utf16ToUtf8(text, size, entry.c_str(), nullptr);
            // With SQLITE_STATIC, SQLite reads text in place, so text must stay allocated until
            // the step below has run; it is released only after the reset.
            bound = sqlite3_bind_text(insert, 1, reinterpret_cast<const char*>(text),
                                      static_cast<int>(size), SQLITE_STATIC);
        }
        // A failed bind or step ends the loop with ok false, so the commit below is skipped in
        // favour of rollback.
        ok = bound == SQLITE_OK && sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        if (text) allocator->release(allocator, 0, text);
        ++count;
    }
    // Finalizing before commit or rollback releases the statement on every path, including when
    // prepareInsert failed and insert is still null.
    sqlite3_finalize(insert);
    if (ok && execute(db, "commit;") == SQLITE_OK) return count;
    execute(db, "rollback;");
    return -1;
}

int32_t RecordStore::loadStrings(StringList* list, sqlite3* db, const char* tableName) {
    if (!hasName(tableName)) return -1;
    char statement[kStatementCapacity];
    StatementText text{statement};
    // A name too long for the select reads as zero rows, not as an error.
    if (!text.add("select string from ").add(tableName).fits()) return 0;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, statement, -1, &select, nullptr) != SQLITE_OK) return 0;
    int32_t count = 0;
    char16_t buffer[kLoadCapacityUnits];
    while (sqlite3_step(select) == SQLITE_ROW) {
        // Clearing the buffer first makes a NULL value, or one too long to convert, append an
        // empty entry.
        buffer[0] = 0;
        const unsigned char* value = sqlite3_column_text(select, 0);
        if (value) {
            uint32_t units = 0;
            utf8ToUtf16(nullptr, &units, 0, value);
            // units includes the terminator, so rows of up to 2047 units fit. Example: a 3000-unit
            // row fails the test and loads as an empty string.
            if (units <= kLoadCapacityUnits) utf8ToUtf16(buffer, &units, kLoadCapacityUnits, value);
        }
        list->emplace_back(buffer);
        ++count;
    }
    sqlite3_finalize(select);
    return count;
}
