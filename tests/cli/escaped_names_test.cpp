// What an archive stores reaches the terminal escaped: a stored name or
// title can neither forge an output line nor send a control sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "archive/format.h"
#include "cli/commands.h"
#include "cli/format.h"
#include "platform/codepage.h"
#include "run_in_process.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using clitest::Output;
using clitest::RunInProcess;

// Reads printed text back: "\xHH" is that byte, any other backslash itself.
std::string Unescape(const std::string& printed) {
    std::string text;
    for (size_t i = 0; i < printed.size(); ++i) {
        if (printed.compare(i, 2, "\\x") == 0 && i + 3 < printed.size() &&
            std::isxdigit(static_cast<unsigned char>(printed[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(printed[i + 3]))) {
            text += static_cast<char>(std::stoi(printed.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            text += printed[i];
        }
    }
    return text;
}

TEST(EscapedNames, ControlCharactersAreWrittenAsHexAndReadBack) {
    struct Case {
        std::string stored;  // ANSI bytes
        std::string printed;
    };
    const Case cases[] = {
        {"C:\\new\\tab\\notes.txt", "C:\\new\\tab\\notes.txt"},  // separators stay single
        {"C:\\a\ntitle: forged", "C:\\a\\x0atitle: forged"},
        {std::string("C:\\a\r\t\0b", 8), "C:\\a\\x0d\\x09\\x00b"},
        {"C:\\\x1b]0;owned\x07.txt", "C:\\\\x1b]0;owned\\x07.txt"},
        {"C:\\del\x7f", "C:\\del\\x7f"},
        // The bytes Windows-1252 leaves undefined are C1 controls as characters.
        {"C:\\\x81\x8d\x8f\x90\x9d", "C:\\\\x81\\x8d\\x8f\\x90\\x9d"},
        // A backslash that would read as an escape is one itself.
        {"C:\\x1b\\file", "C:\\x5cx1b\\file"},
        {"C:\\xAB", "C:\\x5cxAB"},
        {"C:\\x1\\xg0\\x", "C:\\x1\\xg0\\x"},
        {"\\", "\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(cli::PrintableStoredText(c.stored), c.printed);
        EXPECT_EQ(Unescape(cli::PrintableStoredText(c.stored)), c.stored);
        EXPECT_EQ(cli::PrintableText(platform::AnsiToNative(c.stored)), c.printed);
    }
    // Printable characters of the code page are this system's text, unescaped.
    EXPECT_EQ(cli::PrintableStoredText("a\xe7\xe3o \x80"),
              platform::AnsiToNative("a\xe7\xe3o \x80"));
}

// An archive written by hand: one stored block "abc" per name.
std::string HandMadeArchive(const std::string& title, const std::vector<std::string>& names) {
    std::string bytes;
    auto int32 = [&](int32_t v) {
        uint8_t b[4];
        archive::PutInt32(b, v);
        bytes.append(reinterpret_cast<const char*>(b), 4);
    };
    auto text = [&](const std::string& t) {
        int32(static_cast<int32_t>(t.size()));
        bytes += t;
    };
    text(title);
    int32(static_cast<int32_t>(3 * names.size()));
    int32(static_cast<int32_t>(names.size()));
    for (const auto& name : names) {
        text(name);
        int32(0x586F53C0);
        bytes += std::string("ECS\0", 4);
        int32(8);
        int32(4);
        bytes +=
            "\x80"
            "abc";
    }
    int32(0);
    return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(EscapedNames, ListAndRestorePrintOneLinePerNameAndNoControlCharacter) {
    testsupport::TempDir dir;
    const std::string forging = "C:\\a.txt\ntitle: forged\nrestored: 99";
    const std::string escape = "C:\\b\x1b[2J\x1b]0;owned\x07.txt";
    const std::string unsafe = "C:\\..\\..\\x\nrestored: 99";
    testsupport::WriteText(dir / "hand.bkp",
                           HandMadeArchive("T\nfile count: 7", {forging, escape, unsafe}));
    const auto noControls = [](const std::string& text) {
        return std::none_of(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && c != '\n') || byte == 0x7F;
        });
    };

    const Output list = RunInProcess({"list", dir / "hand.bkp"});
    EXPECT_EQ(list.code, cli::kExitOk) << list.err;
    EXPECT_TRUE(noControls(list.out)) << list.out;
    const std::vector<std::string> lines = Lines(list.out);
    ASSERT_EQ(lines.size(), 3u + 5u) << list.out;
    EXPECT_TRUE(lines[0].ends_with("  C:\\a.txt\\x0atitle: forged\\x0arestored: 99")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("  C:\\b\\x1b[2J\\x1b]0;owned\\x07.txt")) << lines[1];
    EXPECT_EQ(lines[3], "title: T\\x0afile count: 7");
    EXPECT_EQ(lines[5], "file count: 3");

    // Windows takes no control character in a name: there only the unsafe
    // name is refused on Linux, all three are passed over on Windows.
    const Output restore = RunInProcess({"restore", dir / "hand.bkp", dir / "out", "--full-path"});
    EXPECT_EQ(restore.code, cli::kExitFailure) << restore.err;  // a name was refused
    EXPECT_TRUE(noControls(restore.out)) << restore.out;
    const std::vector<std::string> reported = Lines(restore.out);
    ASSERT_FALSE(reported.empty());
    ASSERT_TRUE(reported[0].starts_with("restored: ")) << restore.out;
    const int restored = std::stoi(reported[0].substr(10));
    EXPECT_EQ(reported.size(), size_t(1 + 3 - restored)) << restore.out;
    for (size_t i = 1; i < reported.size(); ++i) {
        EXPECT_TRUE(reported[i].starts_with("refused (") || reported[i].starts_with("skipped ("))
            << reported[i];
    }
    EXPECT_NE(restore.out.find("\nrefused (unsafe name): C:\\..\\..\\x\\x0arestored: 99\n"),
              std::string::npos)
        << restore.out;
}

}  // namespace
