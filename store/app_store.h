// The application's database: the file "sorrel.db" in the directory
// "database" beside the executable, with the URL history (tb_url) and the
// away messages (tb_message). A location that cannot be used, a file that is
// not a database, or one that another running copy keeps locked leaves the
// program without a database: lists start empty and the file is never
// touched.
#pragma once

#include <string>

#include "store/record_store.h"

struct AppContext;

inline constexpr const char* kUrlTable = "tb_url";
inline constexpr const char* kMessageTable = "tb_message";
inline constexpr uint32_t kDatabasePathCapacity = 1024;
// URL history entries of this many units or more are not saved.
inline constexpr size_t kMaxStoredUrlUnits = 256;

// Opens the database beside the executable into context->database.
void openAppDatabase(AppContext* context);
// The same in a given directory: "<directory>/database/sorrel.db".
void openAppDatabaseIn(AppContext* context, const std::string& directory);
void closeAppDatabase(AppContext* context);

// The directory that holds the running executable, or empty.
std::string executableDirectory();

// Loads both lists (each appended in row order); nothing without a database.
void loadAppLists(AppContext* context, StringList* urls, StringList* messages);
// Saves the URL history when UrlHistoryChanged is set, then the messages
// when MessagesChanged is set; a table whose flag is clear is not touched.
void saveAppLists(AppContext* context, const StringList& urls, const StringList& messages);
