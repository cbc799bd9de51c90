/*
 * Tests the SQLite store that keeps the URL history and the message list between runs. Each test
 * gets a fresh TempDir and AppContext. An open sets context.database, loadAppLists reads both
 * lists, saveAppLists writes only the tables whose change flag is set, and closeAppDatabase clears
 * the handle. When the database cannot be opened, the handle stays null, loads return empty lists
 * and saves leave the file as it was. openAppDatabaseFor chooses the location through injected
 * environment and folder-probe functions.
 */
#include "store/app_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_context.h"
#include "tests/store/temp_dir.h"

namespace {

// Reads the raw bytes so a file can be compared before and after.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class AppStore : public ::testing::Test {
  protected:
    void SetUp() override { AppContext::init(&context); }
    // The database is closed before the context it belongs to.
    void TearDown() override {
        closeAppDatabase(&context);
        AppContext::close(&context);
    }
    std::string databaseFile() const { return directory.file("database/sorrel.db"); }

    TempDir directory;
    AppContext context;
};

TEST_F(AppStore, FirstRunCreatesTheFolderAndTheFile) {
    // The database folder does not exist yet; opening creates both it and the file.
    openAppDatabaseIn(&context, directory.path);
    ASSERT_NE(context.database, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(directory.file("database")));
    EXPECT_TRUE(std::filesystem::exists(databaseFile()));
    StringList urls, messages;
    loadAppLists(&context, &urls, &messages);
    EXPECT_TRUE(urls.empty());
    EXPECT_TRUE(messages.empty());
    closeAppDatabase(&context);
    EXPECT_EQ(context.database, nullptr);
}

TEST_F(AppStore, ListsSurviveARestartAndOnlyChangedTablesAreWritten) {
    openAppDatabaseFile(&context, databaseFile());
    // At 256 code units this URL is dropped on save, while the 2047-unit message is kept.
    const std::u16string tooLong(256, u'u');
    AppContext::setFlags(&context, UrlHistoryChanged | MessagesChanged);
    saveAppLists(&context, {u"127.0.0.1:9000/test/", tooLong, u"host/live"},
                 {u"\u6211\u5728\u5FD9", std::u16string(2047, u'm')});
    closeAppDatabase(&context);

    // Next run: only a message changes; the URL table is not touched.
    context.flags.store(0);
    openAppDatabaseFile(&context, databaseFile());
    StringList urls, messages;
    loadAppLists(&context, &urls, &messages);
    EXPECT_EQ(urls, (StringList{u"127.0.0.1:9000/test/", u"host/live"}));
    EXPECT_EQ(messages, (StringList{u"\u6211\u5728\u5FD9", std::u16string(2047, u'm')}));
    AppContext::setFlags(&context, MessagesChanged);
    // With only MessagesChanged set, the URL list passed here is ignored, and the empty message
    // list replaces the stored one.
    saveAppLists(&context, {u"would replace"}, {});
    closeAppDatabase(&context);

    openAppDatabaseFile(&context, databaseFile());
    urls.clear();
    messages.clear();
    loadAppLists(&context, &urls, &messages);
    EXPECT_EQ(urls, (StringList{u"127.0.0.1:9000/test/", u"host/live"}));
    EXPECT_TRUE(messages.empty()) << "deleting every message leaves an empty table";
}

TEST_F(AppStore, AFileThatIsNotADatabaseIsLeftUntouched) {
    std::filesystem::create_directory(directory.file("database"));
    const std::string garbage =
        "this is not a database, but somebody's notes\n" + std::string(5000, 'z');
    std::ofstream(databaseFile(), std::ios::binary) << garbage;

    // Opening a file that is not a database fails; the loads and saves that follow neither read
    // nor change it.
    openAppDatabaseFile(&context, databaseFile());
    EXPECT_EQ(context.database, nullptr);
    StringList urls, messages;
    loadAppLists(&context, &urls, &messages);
    EXPECT_TRUE(urls.empty());
    AppContext::setFlags(&context, UrlHistoryChanged | MessagesChanged);
    saveAppLists(&context, {u"x"}, {u"y"});
    closeAppDatabase(&context);
    EXPECT_EQ(readAll(databaseFile()), garbage);
}

TEST_F(AppStore, ADatabaseLockedByAnotherCopyCostsNoData) {
    openAppDatabaseFile(&context, databaseFile());
    AppContext::setFlags(&context, UrlHistoryChanged);
    saveAppLists(&context, {u"precious"}, {});
    closeAppDatabase(&context);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(databaseFile().c_str(), &other), SQLITE_OK);
    // A second connection holds an exclusive transaction, so the open below cannot read the file.
    ASSERT_EQ(sqlite3_exec(other, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
    openAppDatabaseFile(&context, databaseFile());
    EXPECT_EQ(context.database, nullptr) << "a database that cannot be read is not used";
    // A save with no open database must not replace precious.
    saveAppLists(&context, {u"replacement"}, {});
    sqlite3_exec(other, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    openAppDatabaseFile(&context, databaseFile());
    StringList urls, messages;
    loadAppLists(&context, &urls, &messages);
    EXPECT_EQ(urls, StringList{u"precious"});
}

TEST_F(AppStore, AnUnusableLocationLeavesNoDatabase) {
    // A plain file where a folder is needed, an empty path, and a folder name of 1100 characters
    // must each fail to open.
    std::ofstream(directory.file("plain-file")) << "x";
    for (const std::string& path : {directory.file("plain-file/database/sorrel.db"), std::string(),
                                    directory.file(std::string(1100, 'l') + "/sorrel.db")}) {
        openAppDatabaseFile(&context, path);
        EXPECT_EQ(context.database, nullptr) << path;
    }
}

// Nothing in the environment: the rule can only use the folder beside the
// executable.
const char* noEnvironment(const char*) {
    return nullptr;
}
// Every existing folder reports read-only, so the folder beside the executable cannot be used.
FolderAccess nothingWritable(const char* path) {
    return probeFolder(path) == FolderAccess::Missing ? FolderAccess::Missing
                                                      : FolderAccess::ReadOnly;
}
// dataHomeOnly hands out its c_str, so this string must outlive that pointer; the test sets it
// before the call.
std::string dataHome;
const char* dataHomeOnly(const char* name) {
    return std::string(name) == "XDG_DATA_HOME" ? dataHome.c_str() : nullptr;
}

// The program's own open follows the location rule: beside a writable
// executable folder, else in the user's data folder, created on the way.
TEST_F(AppStore, TheOpenFollowsTheLocationRule) {
    const std::string bin = directory.file("unpacked");
    std::filesystem::create_directory(bin);
    // With the executable folder writable, the database goes beside it in database/sorrel.db.
    openAppDatabaseFor(&context, bin, noEnvironment, probeFolder);
    ASSERT_NE(context.database, nullptr);
    EXPECT_TRUE(std::filesystem::exists(bin + "/database/sorrel.db"));
    closeAppDatabase(&context);

    dataHome = directory.file("data-home");  // not there yet
    // With the executable folder read-only and only XDG_DATA_HOME set, to a folder not yet
    // created, the open creates data-home/sorrel and puts sorrel.db inside it.
    openAppDatabaseFor(&context, bin, dataHomeOnly, nothingWritable);
    ASSERT_NE(context.database, nullptr);
    const std::string file = dataHome + "/sorrel/sorrel.db";
    EXPECT_TRUE(std::filesystem::exists(file));
    const auto permissions = std::filesystem::status(dataHome + "/sorrel").permissions();
    // The created folder is readable, writable and searchable by its owner only.
    EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    AppContext::setFlags(&context, UrlHistoryChanged | MessagesChanged);
    saveAppLists(&context, {u"127.0.0.1:9000/test/"}, {u"away"});
    closeAppDatabase(&context);

    // Same file format and tables wherever it lives.
    openAppDatabaseFile(&context, file);
    StringList urls, messages;
    loadAppLists(&context, &urls, &messages);
    EXPECT_EQ(urls, StringList{u"127.0.0.1:9000/test/"});
    EXPECT_EQ(messages, StringList{u"away"});
}

}  // namespace
