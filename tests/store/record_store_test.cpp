/*
 * Tests RecordStore, which saves a list of UTF-16 strings into a one-column SQLite table and loads
 * them back. Each test gets a fresh database file in its own temporary folder. Allocation goes
 * through an AppContext wired to CountingAllocator, so TearDown can show that every block was
 * released. Failure cases cover part-way inserts, failed allocations, a blocked commit and null
 * table names, and check that the earlier rows survive each one. The SQL builders write their text
 * into a caller buffer, which the tests then compare character for character.
 */
#include "store/record_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "app/app_context.h"
#include "tests/store/temp_dir.h"
#include "tests/support/counting_allocator.h"

namespace {

// The TempDir member is built before SetUp opens the file, and destroyed after TearDown has closed
// the connection.
class RecordStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Counters are reset before init, so TearDown's zero check also covers blocks that init
        // takes and close must give back.
        CountingAllocator::reset();
        AppContext::init(&context, CountingAllocator::allocate, CountingAllocator::release);
        ASSERT_EQ(sqlite3_open(directory.file("test.db").c_str(), &db), SQLITE_OK);
    }
    void TearDown() override {
        // The connection is closed before the context, so that nothing still uses the context's
        // allocator.
        sqlite3_close(db);
        AppContext::close(&context);
        EXPECT_EQ(CountingAllocator::live, 0);
    }
    // Returns a new list each time, so a comparison shows only what the table holds.
    StringList load(const char* table = "tb_url") {
        StringList list;
        RecordStore::loadStrings(&list, db, table);
        return list;
    }
    std::string hexOfRow(int row) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(
            db, "select case when string is null then 'NULL' else hex(string) end from tb_url", -1,
            &select, nullptr);
        std::string hex = "<none>";
        for (int i = 0; i <= row && sqlite3_step(select) == SQLITE_ROW; ++i) {
            const unsigned char* text = sqlite3_column_text(select, 0);
            hex = text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        sqlite3_finalize(select);
        return hex;
    }
    // A failed statement stops the test and prints the SQL that failed.
    void exec(const char* sql) {
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

    TempDir directory;
    AppContext context;
    sqlite3* db = nullptr;
};

// Each list is saved over the previous one. The cases cover no rows, one empty string, an empty
// string in the middle, 2047 units (one below the length that fails to load) and characters
// outside ASCII. saveStrings returns the row count.
TEST_F(RecordStoreTest, ListsRoundTripInOrder) {
    const StringList lists[] = {
        {},
        {u""},
        {u"127.0.0.1:9000/test/", u"", u"streamhost/live"},
        {std::u16string(2047, u'\u4E2D')},
        {u"\u00E9", u"\u4E2D", u"\U0001F600", u"plain"},
    };
    for (const StringList& list : lists) {
        EXPECT_EQ(RecordStore::saveStrings(&context, list, db, "tb_url"), int32_t(list.size()));
        EXPECT_EQ(load(), list);
    }
}

// Stored values keep their trailing zero byte, shown by the final 00. Empty strings are stored as
// SQL NULL, and a character outside the BMP is encoded one UTF-16 unit at a time.
TEST_F(RecordStoreTest, StoredValueFormat) {
    RecordStore::saveStrings(&context, {u"\u00E9", u"", u"\U0001F600"}, db, "tb_url");
    EXPECT_EQ(hexOfRow(0), "C3A900");
    EXPECT_EQ(hexOfRow(1), "NULL");
    EXPECT_EQ(hexOfRow(2), "EDA0BDEDB88000");
}

// Rows written by other code still load. Text with no zero loads whole, an inner zero byte cuts
// the value to "hi", and NULL loads as an empty string.
TEST_F(RecordStoreTest, ValuesWrittenByOthersLoadUpToTheirFirstZero) {
    exec("create table tb_url(string varchar)");
    exec("insert into tb_url values('no terminator')");
    exec("insert into tb_url values(cast(x'6869006d6f7265' as text))");
    exec("insert into tb_url values(NULL)");
    EXPECT_EQ(load(), (StringList{u"no terminator", u"hi", u""}));
}

// 2048 bytes is more than a loaded value may hold, so the row adds an empty string yet still
// counts as one. loadStrings appends, so "kept" stays first.
TEST_F(RecordStoreTest, ATooLongRowLoadsEmptyButCounts) {
    exec("create table tb_url(string varchar)");
    const std::string longText(2048, 'x');
    exec(("insert into tb_url values('" + longText + "')").c_str());
    StringList list{u"kept"};
    EXPECT_EQ(RecordStore::loadStrings(&list, db, "tb_url"), 1);
    EXPECT_EQ(list, (StringList{u"kept", u""}));
}

// A missing table returns 0 and does not touch the list.
TEST_F(RecordStoreTest, AMissingTableLoadsNothing) {
    StringList list{u"kept"};
    EXPECT_EQ(RecordStore::loadStrings(&list, db, "tb_url"), 0);
    EXPECT_EQ(list, StringList{u"kept"});
}

// A failed insert part-way, a failed allocation and a failed commit each
// leave the previous rows exactly as they were.
TEST_F(RecordStoreTest, AFailedSaveKeepsThePreviousList) {
    const StringList old{u"one", u"two", u"three"};
    ASSERT_EQ(RecordStore::saveStrings(&context, old, db, "tb_url"), 3);

    // A value over the connection's length limit makes the second insert
    // fail after the table was already dropped and recreated.
    const int limit = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 100);
    EXPECT_EQ(RecordStore::saveStrings(&context, {u"new", std::u16string(200, u'b'), u"newer"}, db,
                                       "tb_url"),
              -1);
    // Restores the limit returned earlier, so the loads and saves below are not held to 100.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, limit);
    EXPECT_EQ(load(), old);

    // The first two allocation calls of a save are made to fail in turn. calls is reset each time
    // so that failAt counts from the start of that save.
    for (int64_t failing = 0; failing < 2; ++failing) {
        CountingAllocator::calls = 0;
        CountingAllocator::failAt = failing;
        EXPECT_EQ(RecordStore::saveStrings(&context, {u"x", u"y"}, db, "tb_url"), -1);
        // Cleared before loading, so the check's own allocations succeed.
        CountingAllocator::failAt = -1;
        EXPECT_EQ(load(), old) << "allocation " << failing;
    }

    // A reader holding the file keeps the commit from going through.
    sqlite3* reader = nullptr;
    // A second connection to the same file.
    ASSERT_EQ(sqlite3_open(directory.file("test.db").c_str(), &reader), SQLITE_OK);
    sqlite3_stmt* hold = nullptr;
    sqlite3_prepare_v2(reader, "select string from tb_url", -1, &hold, nullptr);
    // After one step the read stays open until finalize, which keeps db's commit from going
    // through.
    ASSERT_EQ(sqlite3_step(hold), SQLITE_ROW);
    EXPECT_EQ(RecordStore::saveStrings(&context, {u"blocked"}, db, "tb_url"), -1);
    sqlite3_finalize(hold);
    sqlite3_close(reader);
    // Once the reader is gone, the old three rows are still there.
    EXPECT_EQ(load(), old);
}

// A column with an empty or null type is written without a type. An entry with an empty name ends
// the column list just as {nullptr, nullptr} does, which is why "x" never appears. prepareInsert
// reports success as 0.
TEST_F(RecordStoreTest, StatementTexts) {
    char statement[kStatementCapacity];
    const ColumnSpec columns[] = {{"a", "int"}, {"b", ""}, {"c", nullptr}, {"", "x"}};
    const TableSchema schema{"t", columns};
    EXPECT_EQ(RecordStore::createTable(db, statement, &schema), SQLITE_OK);
    EXPECT_STREQ(statement, "create table t(a int,b,c)");
    sqlite3_stmt* insert = nullptr;
    EXPECT_EQ(RecordStore::prepareInsert(db, &insert, statement, &schema), 0);
    EXPECT_STREQ(statement, "insert into t(a,b,c) values(?,?,?)");
    sqlite3_finalize(insert);
    EXPECT_EQ(RecordStore::dropTable(db, statement, "t"), SQLITE_OK);
    EXPECT_STREQ(statement, "drop table if exists t");

    // A list holding only the terminator gives empty parentheses.
    const ColumnSpec none[] = {{nullptr, nullptr}};
    const TableSchema empty{"e", none};
    RecordStore::createTable(db, statement, &empty);
    EXPECT_STREQ(statement, "create table e()");
    RecordStore::prepareInsert(db, &insert, statement, &empty);
    EXPECT_STREQ(statement, "insert into e() values()");

    // A null name is refused with -1, and a 3000-character name is too long for the buffer:
    // createTable gives -1 and prepareInsert gives something other than 0.
    const TableSchema nameless{nullptr, columns};
    EXPECT_EQ(RecordStore::createTable(db, statement, &nameless), -1);
    EXPECT_EQ(RecordStore::prepareInsert(db, &insert, statement, &nameless), -1);
    const std::string huge(3000, 'n');
    const TableSchema tooLong{huge.c_str(), columns};
    EXPECT_EQ(RecordStore::createTable(db, statement, &tooLong), -1);
    EXPECT_NE(RecordStore::prepareInsert(db, &insert, statement, &tooLong), 0);
}

// Dropping, saving and loading each refuse a null table name. The rows and the caller's list stay
// unchanged, and autocommit being 1 shows that no refused call left a transaction open.
TEST_F(RecordStoreTest, ANullTableNameIsRefused) {
    ASSERT_EQ(RecordStore::saveStrings(&context, {u"kept"}, db, "tb_url"), 1);
    char statement[kStatementCapacity];
    EXPECT_EQ(RecordStore::dropTable(db, statement, nullptr), -1);
    EXPECT_EQ(RecordStore::saveStrings(&context, {u"x"}, db, nullptr), -1);
    StringList list{u"before"};
    EXPECT_EQ(RecordStore::loadStrings(&list, db, nullptr), -1);
    EXPECT_EQ(list, StringList{u"before"});
    EXPECT_EQ(load(), StringList{u"kept"});
    EXPECT_EQ(sqlite3_get_autocommit(db), 1) << "no transaction left open";
}

}  // namespace
