// Where the application's database file lives. A build or an unpacked copy
// keeps it in the folder "database" beside the executable, as it always
// has, and so does any copy that already has a writable one; an installed
// copy (one in a "bin" folder, or one whose folder the user cannot write)
// keeps it in the user's data folder instead: $XDG_DATA_HOME/sorrel/sorrel.db, or
// ~/.local/share/sorrel/sorrel.db when XDG_DATA_HOME is unset, empty or not
// an absolute path.
#pragma once

#include <cstdint>
#include <string>

enum class FolderAccess : uint8_t {
    Missing,   // nothing there
    ReadOnly,  // there, but no file can be made in it (or not a folder)
    Writable,
};

// What the rule needs to know about the machine; tests pass their own.
using EnvironmentLookup = const char* (*)(const char* name);
using FolderProbe = FolderAccess (*)(const char* path);

// getenv.
const char* environmentVariable(const char* name);
// A folder is writable when access(2) grants write and search on it.
FolderAccess probeFolder(const char* path);

// The database file for an executable in executableDirectory (empty when
// unknown), or empty when there is no place for it (no usable folder beside
// the executable and no absolute XDG_DATA_HOME or HOME).
std::string appDatabaseFile(const std::string& executableDirectory, EnvironmentLookup environment,
                            FolderProbe probe);

// The directory that holds the running executable, or empty.
std::string executableDirectory();
