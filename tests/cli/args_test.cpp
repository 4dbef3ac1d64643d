/*
 * Checks how a list of command words is split into options and positionals, and how the text of a
 * number becomes an integer. The two ParseArgs tests share the option table kSpecs, one for words
 * that must parse and one for words that must throw UsageError. The integer test stands alone and
 * expects the same exception for bad text.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using cli::OptionSpec;
using cli::ParseArgs;
using cli::UsageError;

constexpr std::array<OptionSpec, 3> kSpecs = {{
    {"mode", true, 'm'},
    {"join", false, 'j'},
    {"quiet", false, 'q'},
}};

struct ParseCase {
    std::vector<std::string> args;
    std::vector<std::string> positionals;
    std::string mode;  // "" when not given
    bool join;
    bool quiet;
};

TEST(ArgsTest, ParsesOptionsAnywhereAndStopsAtDoubleDash) {
    // A valued option takes the next word even when that looks like an option: "--mode --join"
    // gives mode "--join" and leaves join unset. In "-jmcopy", j is a flag, so m is read as the
    // next option and "copy" is its value.
    const ParseCase cases[] = {
        {{"dir"}, {"dir"}, "", false, false},
        {{"--mode", "copy", "dir"}, {"dir"}, "copy", false, false},
        {{"dir", "--mode", "copy"}, {"dir"}, "copy", false, false},
        {{"--mode=copy", "a", "--join", "b"}, {"a", "b"}, "copy", true, false},
        {{"--mode=", "a"}, {"a"}, "", false, false},
        {{"--mode", "copy", "--mode", "compress"}, {}, "compress", false, false},
        {{"-q", "--", "--join", "-q", "--mode"}, {"--join", "-q", "--mode"}, "", false, true},
        {{"-", "--mode", "--join"}, {"-"}, "--join", false, false},
        // One-letter options combine as users type them; a value takes the
        // rest of the word or the next one.
        {{"-qj", "dir"}, {"dir"}, "", true, true},
        {{"-qq"}, {}, "", false, true},
        {{"-jmcopy", "dir"}, {"dir"}, "copy", true, false},
        {{"-qm", "copy", "dir"}, {"dir"}, "copy", false, true},
        {{"-m", "-q"}, {}, "-q", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto parsed = ParseArgs(c.args, kSpecs);
        EXPECT_EQ(parsed.positionals, c.positionals);
        // An absent option and an empty value both compare as an empty string here.
        EXPECT_EQ(parsed.Value("mode").value_or(""), c.mode);
        EXPECT_EQ(parsed.Has("join"), c.join);
        EXPECT_EQ(parsed.Has("quiet"), c.quiet);
    }
}

TEST(ArgsTest, RejectsUnknownOptionsMissingValuesAndValuedFlags) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"-x"}, {"-qx"}, {"dir", "--mode"}, {"-qm"}, {"--join=yes"}, {"--mod", "copy"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_THROW(ParseArgs(args, kSpecs), UsageError);
    }
}

TEST(ArgsTest, IntegersAreWholeDecimalsInRange) {
    EXPECT_EQ(cli::ParseInteger("0", 0, INT32_MAX, "max-size"), 0);
    EXPECT_EQ(cli::ParseInteger("2147483647", 0, INT32_MAX, "max-size"), INT32_MAX);
    EXPECT_EQ(cli::ParseInteger("007", 0, 10, "n"), 7);
    // 2147483648 is one past the upper limit, and the twenty nines overflow even 64 bits; both
    // must be refused, not wrapped.
    for (const char* bad :
         {"", "-1", "+5", " 5", "5 ", "2147483648", "99999999999999999999", "0x10", "1e3", "abc"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(cli::ParseInteger(bad, 0, INT32_MAX, "max-size"), UsageError);
    }
    // The loop above already proves that "-1" throws; this part checks that the message shows the
    // name with its dashes.
    try {
        cli::ParseInteger("-1", 0, INT32_MAX, "max-size");
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("--max-size"), std::string::npos);
    }
}

}  // namespace
