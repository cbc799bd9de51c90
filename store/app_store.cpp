#include "store/app_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "app/app_context.h"

namespace {

// Long enough for two copies closing at once to both save.
constexpr int kBusyTimeoutMs = 2000;

// Reads the schema once: a file that is not a database, or one locked past
// the timeout, fails here before anything could write to it.
bool databaseReadable(sqlite3* db) {
    sqlite3_stmt* probe = nullptr;
    if (sqlite3_prepare_v2(db, "select count(*) from sqlite_master", -1, &probe, nullptr) !=
        SQLITE_OK) {
        return false;
    }
    const bool ok = sqlite3_step(probe) == SQLITE_ROW;
    sqlite3_finalize(probe);
    return ok;
}

// Creates every missing folder on the way to the file. Private: the folders
// hold the user's history.
void createFolders(const std::string& file) {
    for (size_t slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        mkdir(file.substr(0, slash).c_str(), 0700);
    }
}

}  // namespace

void openAppDatabaseFile(AppContext* context, const std::string& path) {
    context->database = nullptr;
    if (path.empty() || path.size() + 1 > kDatabasePathCapacity) return;
    createFolders(path);  // usually there already; the open tells

    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened == SQLITE_OK) sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (opened != SQLITE_OK || !databaseReadable(db)) {
        sqlite3_close(db);
        return;
    }
    context->database = db;
}

void openAppDatabaseIn(AppContext* context, const std::string& directory) {
    if (directory.empty()) {
        context->database = nullptr;
        return;
    }
    openAppDatabaseFile(context, directory + "/database/sorrel.db");
}

void openAppDatabaseFor(AppContext* context, const std::string& executableDirectory,
                        EnvironmentLookup environment, FolderProbe probe) {
    openAppDatabaseFile(context, appDatabaseFile(executableDirectory, environment, probe));
}

void openAppDatabase(AppContext* context) {
    openAppDatabaseFor(context, executableDirectory(), environmentVariable, probeFolder);
}

void closeAppDatabase(AppContext* context) {
    if (!context->database) return;
    sqlite3_close(context->database);
    context->database = nullptr;
}

void loadAppLists(AppContext* context, StringList* urls, StringList* messages) {
    if (!context->database) return;
    RecordStore::loadStrings(urls, context->database, kUrlTable);
    RecordStore::loadStrings(messages, context->database, kMessageTable);
}

void saveAppLists(AppContext* context, const StringList& urls, const StringList& messages) {
    if (!context->database) return;
    if (AppContext::testFlags(context, UrlHistoryChanged)) {
        StringList kept;
        for (const std::u16string& url : urls) {
            if (url.size() < kMaxStoredUrlUnits) kept.push_back(url);
        }
        RecordStore::saveStrings(context, kept, context->database, kUrlTable);
    }
    if (AppContext::testFlags(context, MessagesChanged)) {
        RecordStore::saveStrings(context, messages, context->database, kMessageTable);
    }
}
