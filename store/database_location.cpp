#include "store/database_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr uint32_t kExecutablePathCapacity = 1024;

// base + "/" + rest, without doubling a slash that ends base.
std::string joined(const char* base, const char* rest) {
    std::string path(base);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path != "/") path += '/';
    return path + rest;
}

// A program in a "bin" folder was installed there (/usr/bin, ~/.local/bin, a
// package's prefix): it gets no new folder beside it even when it could write
// one, as it could when run by root, since a system folder is no place for a
// user's history.
bool installedIn(const std::string& executableDirectory) {
    std::string folder = executableDirectory;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder == "/bin" || (folder.size() > 4 && folder.ends_with("/bin"));
}

bool absolute(const char* path) {
    return path && path[0] == '/';
}

}  // namespace

const char* environmentVariable(const char* name) {
    return std::getenv(name);
}

FolderAccess probeFolder(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0)
        return errno == ENOENT ? FolderAccess::Missing : FolderAccess::ReadOnly;
    if (!S_ISDIR(status.st_mode)) return FolderAccess::ReadOnly;
    return access(path, W_OK | X_OK) == 0 ? FolderAccess::Writable : FolderAccess::ReadOnly;
}

std::string appDatabaseFile(const std::string& executableDirectory, EnvironmentLookup environment,
                            FolderProbe probe) {
    if (!executableDirectory.empty()) {
        const std::string folder = joined(executableDirectory.c_str(), "database");
        const FolderAccess beside = probe(folder.c_str());
        if (beside == FolderAccess::Writable ||
            (beside == FolderAccess::Missing && !installedIn(executableDirectory) &&
             probe(executableDirectory.c_str()) == FolderAccess::Writable)) {
            return folder + "/sorrel.db";
        }
    }
    const char* dataHome = environment("XDG_DATA_HOME");
    if (absolute(dataHome)) return joined(dataHome, "sorrel/sorrel.db");
    const char* home = environment("HOME");
    if (absolute(home)) return joined(home, ".local/share/sorrel/sorrel.db");
    return {};
}

std::string executableDirectory() {
    char path[kExecutablePathCapacity];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(path) - 1) return {};
    const std::string full(path, static_cast<size_t>(length));
    const size_t slash = full.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : full.substr(0, slash);
}
