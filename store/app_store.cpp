#include "store/app_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

std::string executableDirectory() {
    char path[kDatabasePathCapacity];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(path) - 1) return {};
    const std::string full(path, static_cast<size_t>(length));
    const size_t slash = full.find_last_of('/');
    return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

void openAppDatabaseIn(AppContext* context, const std::string& directory) {
    context->database = nullptr;
    if (directory.empty()) return;
    const std::string folder = directory + "/database";
    const std::string file = folder + "/sorrel.db";
    if (file.size() + 1 > kDatabasePathCapacity) return;
    mkdir(folder.c_str(), 0755);  // usually exists already; the open tells

    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened == SQLITE_OK) sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (opened != SQLITE_OK || !databaseReadable(db)) {
        sqlite3_close(db);
        return;
    }
    context->database = db;
}

void openAppDatabase(AppContext* context) {
    openAppDatabaseIn(context, executableDirectory());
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
