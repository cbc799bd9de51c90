// The application's database "sorrel.db" (where it lives: see
// database_location.h), with the URL history (tb_url) and the away messages
// (tb_message). A location that cannot be used, a file that is not a
// database, or one that another running copy keeps locked leaves the
// program without a database: lists start empty and the file is never
// touched.
#pragma once

#include <string>

#include "store/database_location.h"
#include "store/record_store.h"

struct AppContext;

inline constexpr const char* kUrlTable = "tb_url";
inline constexpr const char* kMessageTable = "tb_message";
inline constexpr uint32_t kDatabasePathCapacity = 1024;
// URL history entries of this many units or more are not saved.
inline constexpr size_t kMaxStoredUrlUnits = 256;

// Opens the running program's database into context->database.
void openAppDatabase(AppContext* context);
// The same for an executable in executableDirectory, with the given view of
// the environment and the folders.
void openAppDatabaseFor(AppContext* context, const std::string& executableDirectory,
                        EnvironmentLookup environment, FolderProbe probe);
// Opens the database file at path, creating its missing folders (mode 0700).
void openAppDatabaseFile(AppContext* context, const std::string& path);
// Opens "<directory>/database/sorrel.db", whatever the rule would choose.
void openAppDatabaseIn(AppContext* context, const std::string& directory);
void closeAppDatabase(AppContext* context);

// Loads both lists (each appended in row order); nothing without a database.
void loadAppLists(AppContext* context, StringList* urls, StringList* messages);
// Saves the URL history when UrlHistoryChanged is set, then the messages
// when MessagesChanged is set; a table whose flag is clear is not touched.
void saveAppLists(AppContext* context, const StringList& urls, const StringList& messages);
