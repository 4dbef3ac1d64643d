// A folder search lists in NTFS order on every file system and both systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/name_order.h"
#include "tests/support/temp_dir.h"

namespace {

// Keeps the names in the order delivered, which is what is tested here. Attribute 0 leaves out
// folders, and with them "." and "..".
std::vector<std::string> Listed(const std::string& pathMask) {
    std::vector<std::string> names;
    platform::FileSearch search(pathMask, 0);
    platform::SearchRec rec;
    while (search.Next(rec)) names.push_back(rec.Name);
    return names;
}

// Names compare by upper-cased UTF-16 units. "ab" precedes "a_b" because B (0x42) is below the
// underscore (0x5F), and "_end" follows "Zeta" for the same reason. "x-y.txt", "x.txt" and
// "x0.txt" follow from 0x2D, 0x2E and 0x30.
TEST(FileSearchOrder, WildcardSearchListsUpperCasedUtf16Order) {
    testsupport::TempDir dir;
    // Written as Windows-1252 bytes (octal escapes), created under this
    // system's names.
    const std::vector<std::string> ansiInOrder = {
        "10.dll", "2.dll",  "a",    "ab",   "a_b",   "B",     "Readme.txt", "x-y.txt",
        "x.txt",  "x0.txt", "Zeta", "_end", "\307a", "\347b", "\377y",  // Ça çb ÿy
    };
    // Created in an order unlike the expected one.
    for (auto it = ansiInOrder.rbegin(); it != ansiInOrder.rend(); ++it)
        platform::File::Create(dir / platform::AnsiToNative(*it)).Close();
    std::vector<std::string> expected;
    for (const std::string& ansi : ansiInOrder) expected.push_back(platform::AnsiToNative(ansi));

    EXPECT_EQ(Listed(dir / "*.*"), expected);
    // A mask lists its matches in the same order.
    EXPECT_EQ(Listed(dir / "x*.txt"), (std::vector<std::string>{"x-y.txt", "x.txt", "x0.txt"}));
}

TEST(FileSearchOrder, AnyOrderPutInNameOrderIsTheNameOrder) {
    testsupport::TempDir dir;
    for (const char* ansi : {"b.txt", "A.txt", "a_b", "\307a", "Zeta", "_end", "10.dll", "2.dll"})
        platform::File::Create(dir / platform::AnsiToNative(ansi)).Close();
    // A folder among the files shows that folders are sorted in with them, not grouped apart.
    ASSERT_TRUE(platform::CreateDir(dir / "Sub"));
    for (const char* mask : {"*", "*.txt", "a*"}) {
        SCOPED_TRACE(mask);
        std::vector<std::string> byName, any;
        for (auto [order, names] : {std::pair{platform::SearchOrder::Name, &byName},
                                    std::pair{platform::SearchOrder::Any, &any}}) {
            platform::FileSearch search(dir / mask, platform::faAnyFile,
                                        platform::SearchAttributes::KindOnly, order);
            for (platform::SearchRec rec; search.Next(rec);) names->push_back(rec.Name);
        }
        // The name order puts "." and ".." ahead of everything, so the comparison settles that
        // first. When both or neither are such entries, NameOrderLess decides.
        std::sort(any.begin(), any.end(), [](const std::string& a, const std::string& b) {
            const bool dotsA = a == "." || a == "..", dotsB = b == "." || b == "..";
            if (dotsA != dotsB) return dotsA;
            return platform::NameOrderLess(a, b);
        });
        EXPECT_EQ(any, byName);
        // Two empty lists would be equal too, so each mask must have found something.
        EXPECT_FALSE(byName.empty());
    }
}

}  // namespace
