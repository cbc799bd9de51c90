#include "store/app_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_context.h"
#include "tests/store/temp_dir.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class AppStore : public ::testing::Test {
  protected:
    void SetUp() override {
        AppContext::init(&context);
    }
    void TearDown() override {
        closeAppDatabase(&context);
        AppContext::close(&context);
    }
    std::string databaseFile() const { return directory.file("database/sorrel.db"); }

    TempDir directory;
    AppContext context;
};

TEST_F(AppStore, FirstRunCreatesTheFolderAndTheFile) {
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
    openAppDatabaseIn(&context, directory.path);
    const std::u16string tooLong(256, u'u');
    AppContext::setFlags(&context, UrlHistoryChanged | MessagesChanged);
    saveAppLists(&context, {u"127.0.0.1:9000/test/", tooLong, u"host/live"},
                 {u"\u6211\u5728\u5FD9", std::u16string(2047, u'm')});
    closeAppDatabase(&context);

    // Next run: only a message changes; the URL table is not touched.
    context.flags.store(0);
    openAppDatabaseIn(&context, directory.path);
    StringList urls, messages;
    loadAppLists(&context, &urls, &messages);
    EXPECT_EQ(urls, (StringList{u"127.0.0.1:9000/test/", u"host/live"}));
    EXPECT_EQ(messages, (StringList{u"\u6211\u5728\u5FD9", std::u16string(2047, u'm')}));
    AppContext::setFlags(&context, MessagesChanged);
    saveAppLists(&context, {u"would replace"}, {});
    closeAppDatabase(&context);

    openAppDatabaseIn(&context, directory.path);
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

    openAppDatabaseIn(&context, directory.path);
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
    openAppDatabaseIn(&context, directory.path);
    AppContext::setFlags(&context, UrlHistoryChanged);
    saveAppLists(&context, {u"precious"}, {});
    closeAppDatabase(&context);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(databaseFile().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
    openAppDatabaseIn(&context, directory.path);
    EXPECT_EQ(context.database, nullptr) << "a database that cannot be read is not used";
    saveAppLists(&context, {u"replacement"}, {});
    sqlite3_exec(other, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    openAppDatabaseIn(&context, directory.path);
    StringList urls, messages;
    loadAppLists(&context, &urls, &messages);
    EXPECT_EQ(urls, StringList{u"precious"});
}

TEST_F(AppStore, AnUnusableLocationLeavesNoDatabase) {
    openAppDatabaseIn(&context, directory.file("missing/deeper"));
    EXPECT_EQ(context.database, nullptr);
    openAppDatabaseIn(&context, "");
    EXPECT_EQ(context.database, nullptr);
}

TEST(ExecutableDirectory, IsTheFolderOfTheRunningProgram) {
    const std::string directory = executableDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_TRUE(std::filesystem::exists(directory + "/store_tests"));
}

}  // namespace
