#pragma once
// A small command-line parser: long options ("--name", "--name value",
// "--name=value"), a few one-letter aliases ("-q", combined as "-qy"),
// options before or after positionals, and "--" ending the options. Every
// failure is a UsageError, which the tool reports with the usage text and
// exit code 2.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::string_view name;  // without the leading "--"
    bool takesValue = false;
    char shortName = 0;  // 0: no one-letter alias
};

class ParsedArgs {
public:
    std::vector<std::string> positionals;

    bool Has(std::string_view name) const { return given_.contains(std::string(name)); }
    // The value of an option that takes one; the last occurrence wins.
    std::optional<std::string> Value(std::string_view name) const;

    void Set(std::string_view name, std::string value) {
        given_[std::string(name)] = std::move(value);
    }

private:
    std::map<std::string, std::string, std::less<>> given_;
};

// Parses `args` (the words after the subcommand) against `specs`. Raises
// UsageError for an unknown option, a missing value, or a value given to a
// flag.
ParsedArgs ParseArgs(std::span<const std::string> args, std::span<const OptionSpec> specs);

// Whole decimal number in [min, max]; raises UsageError naming `option`.
int64_t ParseInteger(std::string_view text, int64_t min, int64_t max, std::string_view option);

}  // namespace cli
