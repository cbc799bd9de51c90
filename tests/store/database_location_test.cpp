/*
 * Checks the rule that picks the database file's path. appDatabaseFile gets an executable folder
 * plus two lookups: environment variables and folder access. Here both lookups are fakes that read
 * per-case maps, so one table of cases can describe many machines. probeFolder and
 * executableDirectory are then checked against the real filesystem and the running test binary.
 */
#include "store/database_location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/store/temp_dir.h"

namespace {

// The machine a case describes: what each folder allows and what the
// environment holds. Folders not named are missing.
std::map<std::string, FolderAccess> folders;
// The fakes take no context argument, so each case hands its machine over through these two
// globals, which the loop overwrites before every call.
std::map<std::string, std::string> environment;

// Any path not listed in the case reports Missing, so a case only names the folders that exist.
FolderAccess fakeProbe(const char* path) {
    const auto found = folders.find(path);
    return found == folders.end() ? FolderAccess::Missing : found->second;
}
// An unset variable gives nullptr, while a set but empty one gives a pointer to empty text; the
// "unset" and "empty" cases expect the same HOME fallback.
const char* fakeEnvironment(const char* name) {
    const auto found = environment.find(name);
    // The returned pointer lives inside the map, so it stays valid until the next case replaces
    // the map.
    return found == environment.end() ? nullptr : found->second.c_str();
}

// The one-letter aliases keep each folder entry of the table short.
constexpr FolderAccess W = FolderAccess::Writable;
constexpr FolderAccess R = FolderAccess::ReadOnly;

// An expected value of "" means the rule finds no usable location at all.
struct LocationCase {
    const char* what;
    std::string executableDirectory;
    std::map<std::string, FolderAccess> folders;
    std::map<std::string, std::string> environment;
    std::string expected;
};

// Read together, the cases show the rule: "/opt/s" writable with no database folder stays beside
// the executable, but writable "/usr/bin" goes to "/xdg/sorrel". "/usr/local/bin" stays beside
// because its database folder already exists, while "/opt/cabin" stays beside because only a whole
// "bin" component counts. With XDG_DATA_HOME unset, empty or relative, the path falls back to
// "/home/u/.local/share". A relative HOME leaves nowhere.
TEST(DatabaseLocation, Rule) {
    const std::map<std::string, std::string> homeOnly{{"HOME", "/home/u"}};
    const std::map<std::string, std::string> both{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/xdg"}};
    const LocationCase cases[] = {
        {"a writable folder beside the executable",
         "/opt/s",
         {{"/opt/s/database", W}},
         both,
         "/opt/s/database/sorrel.db"},
        {"no folder yet, in a writable executable folder",
         "/opt/s",
         {{"/opt/s", W}},
         both,
         "/opt/s/database/sorrel.db"},
        {"a read-only folder beside the executable",
         "/opt/s",
         {{"/opt/s", W}, {"/opt/s/database", R}},
         both,
         "/xdg/sorrel/sorrel.db"},
        {"an installed copy run by a user who could write its folder (root)",
         "/usr/bin",
         {{"/usr/bin", W}},
         both,
         "/xdg/sorrel/sorrel.db"},
        {"an installed copy that already keeps its folder beside it",
         "/usr/local/bin",
         {{"/usr/local/bin", W}, {"/usr/local/bin/database", W}},
         both,
         "/usr/local/bin/database/sorrel.db"},
        {"a folder merely ending in bin is no install",
         "/opt/cabin",
         {{"/opt/cabin", W}},
         both,
         "/opt/cabin/database/sorrel.db"},
        {"no folder, in a read-only executable folder",
         "/usr/bin",
         {{"/usr/bin", R}},
         both,
         "/xdg/sorrel/sorrel.db"},
        {"XDG_DATA_HOME unset",
         "/usr/bin",
         {{"/usr/bin", R}},
         homeOnly,
         "/home/u/.local/share/sorrel/sorrel.db"},
        {"XDG_DATA_HOME empty",
         "/usr/bin",
         {{"/usr/bin", R}},
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}},
         "/home/u/.local/share/sorrel/sorrel.db"},
        {"XDG_DATA_HOME relative",
         "/usr/bin",
         {{"/usr/bin", R}},
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "data"}},
         "/home/u/.local/share/sorrel/sorrel.db"},
        {"trailing slashes",
         "/usr/bin",
         {{"/usr/bin", R}},
         {{"XDG_DATA_HOME", "/xdg//"}},
         "/xdg/sorrel/sorrel.db"},
        {"executable folder unknown", "", {}, both, "/xdg/sorrel/sorrel.db"},
        {"nowhere to go", "/usr/bin", {{"/usr/bin", R}}, {{"HOME", "relative"}}, ""},
    };
    // Cases run in order against the shared globals, so every case must set both maps in full.
    for (const LocationCase& c : cases) {
        folders = c.folders;
        environment = c.environment;
        // Streaming c.what labels the failing row, because all rows share one assertion line.
        EXPECT_EQ(appDatabaseFile(c.executableDirectory, fakeEnvironment, fakeProbe), c.expected)
            << c.what;
    }
}

// Against a real temporary folder, a folder that exists reads as Writable, a name that does not
// exist as Missing, and a plain file as ReadOnly.
TEST(DatabaseLocation, ProbeFolder) {
    TempDir directory;
    // The temporary stream is closed at the end of the statement, so the file is on disk before it
    // is probed.
    std::ofstream(directory.file("plain-file")) << "x";
    EXPECT_EQ(probeFolder(directory.path.c_str()), FolderAccess::Writable);
    EXPECT_EQ(probeFolder(directory.file("missing").c_str()), FolderAccess::Missing);
    EXPECT_EQ(probeFolder(directory.file("plain-file").c_str()), FolderAccess::ReadOnly)
        << "a file cannot hold the database folder";
}

// Passes only when the binary is named store_tests, because the result is checked by finding that
// file in the returned folder.
TEST(ExecutableDirectory, IsTheFolderOfTheRunningProgram) {
    const std::string directory = executableDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_TRUE(std::filesystem::exists(directory + "/store_tests"));
}

}  // namespace
