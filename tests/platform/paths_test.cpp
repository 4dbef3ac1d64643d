/*
 * Checks path splitting, extension changes, ASCII case folding and wildcard matching. These work
 * on strings alone, so the paths need not exist and no scratch folder is used. Most tests walk a
 * table of inputs and expected results, and a trace names the failing row. Windows and POSIX
 * spellings are expected to split alike on every system, since no table depends on the platform.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace {

// One path with its expected parts. In each row folder and name joined give back the path, and ext
// is the tail of name with its dot.
struct PathCase {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
};

TEST(Paths, SplitsWindowsAndPosixNames) {
    const PathCase cases[] = {
        {"C:\\Sistemas\\Setup.EXE", "C:\\Sistemas\\", "Setup.EXE", ".EXE"},
        {"C:Setup.exe", "C:", "Setup.exe", ".exe"},
        {"/opt/rel/Relatorios.dll", "/opt/rel/", "Relatorios.dll", ".dll"},
        {"/opt/rel/", "/opt/rel/", "", ""},
        {"mixed/dir\\file.txt", "mixed/dir\\", "file.txt", ".txt"},
        {"README", "", "README", ""},
        {".profile", "", ".profile", ".profile"},
        {"archive.tar.gz", "", "archive.tar.gz", ".gz"},
        {"dir.d/README", "dir.d/", "README", ""},  // a dot in the folder is no extension
        {"C:\\old.dir\\file", "C:\\old.dir\\", "file", ""},
        {"name.", "", "name.", "."},
        {"", "", "", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::ExtractFilePath(c.path), c.folder);
        EXPECT_EQ(platform::ExtractFileName(c.path), c.name);
        EXPECT_EQ(platform::ExtractFileExt(c.path), c.ext);
    }
}

TEST(Paths, ChangeFileExtReplacesOrAppends) {
    // The new extension brings its own dot, and an empty one removes the old. Only the part from
    // the last dot of the name is replaced: "archive.tar.gz" becomes "archive.tar.bkp", while
    // ".profile" is all extension and becomes just ".bkp".
    const struct {
        const char* path;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"C:\\up\\update.bkp", ".002", "C:\\up\\update.002"},
        {"/up/update", ".002", "/up/update.002"},
        {"/up.d/update", ".003", "/up.d/update.003"},
        {"archive.tar.gz", ".bkp", "archive.tar.bkp"},
        {".profile", ".bkp", ".bkp"},
        {"Setup.EXE", "", "Setup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::ChangeFileExt(c.path, c.ext), c.expected);
    }
}

TEST(Paths, TrailingDelimiterAndAsciiCase) {
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter("/a"),
              std::string("/a") + platform::kPathDelim);
    // Either separator at the end is enough, so none is added.
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter("/a/"), "/a/");
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter("C:\\a\\"), "C:\\a\\");
    // An empty path stays empty; adding a separator would turn it into the root.
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter(""), "");
    // Only A..Z and a..z change; bytes of the ANSI code page stay.
    EXPECT_EQ(platform::AsciiLower("Relat\xD3RIO.EXE"), "relat\xD3rio.exe");
    EXPECT_EQ(platform::AsciiUpper("a\xE7\xE3o-z"), "A\xE7\xE3O-Z");
    EXPECT_TRUE(platform::SameText("SETUP.exe", "setup.EXE"));
    // These bytes are Ç and ç in Windows-1252, yet they count as different.
    EXPECT_FALSE(platform::SameText("\xC7", "\xE7"));
    EXPECT_FALSE(platform::SameText("setup", "setup."));
}

TEST(Paths, MatchesMaskLikeWindows) {
    const struct {
        // Name and mask are std::string because the last row builds them by concatenation; a
        // pointer into those temporaries would dangle.
        std::string name;
        std::string mask;
        bool matches;
    } cases[] = {
        {"Setup.EXE", "*.*", true},
        {"README", "*.*", true},
        {".profile", "*.*", true},
        {"README", "*", true},
        {"antigo.bkp", "*.bkp", true},
        {"ANTIGO.BKP", "*.bkp", true},
        {"antigo.bkpx", "*.bkp", false},
        {"antigo.bkp", "*.BKP", true},
        {"a1.txt", "a?.txt", true},
        {"a.txt", "a?.txt", true},  // "?" may match nothing before a "."
        {"a12.txt", "a?.txt", false},
        {"a.b", "???", false},  // ... and never the "." itself
        {"abc", "???", true},
        {"ab", "???", true},
        {"abcd", "???", false},
        {"a.b.bkp", "*.bkp", true},
        {"a.bkp.old", "*.bkp", false},
        {"a.b.bkp", "*.b*", true},
        {"a.b.c", "*.", false},
        {"A1.TXT", "a?.txt", true},
        {"setup", "setup.*", true},
        {"setup.exe", "setup.*", true},
        {"setupx", "setup.*", false},
        {"README", "*.", true},
        {"read.me", "*.", false},
        {"abcabd", "*abd", true},
        {"x", "", false},
        {"FILE001.ID", "file???.id", true},
        {"FILE1.ID", "file???.id", true},
        {std::string(200, 'a') + "b", std::string(40, '*') + "a*c", false},  // no blow-up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " ~ " + c.mask);
        EXPECT_EQ(platform::MatchesMask(c.name, c.mask), c.matches);
    }
}

}  // namespace
