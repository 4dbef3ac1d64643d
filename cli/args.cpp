/*
 * Sorts the words of a command line into option values, kept under their long names, and
 * positionals in their order. ParseArgs walks the words once and passes a word of one-letter
 * options to ParseShortOptions, which returns the last index it used so that a value taken from
 * the next word is not read again as a word of its own. The first mistake ends the parse with a
 * UsageError. Values stay text; ParseInteger is a separate step for the caller.
 */
#include "cli/args.h"

#include <algorithm>
#include <charconv>

namespace cli {

std::optional<std::string> ParsedArgs::Value(std::string_view name) const {
    const auto it = given_.find(name);
    // An absent option gives nullopt, while a flag that was given, or "--title=", gives an empty
    // string.
    if (it == given_.end()) return std::nullopt;
    return it->second;
}

namespace {

// One word of one-letter options, combined as users type them ("-qy"); an
// option that takes a value takes the rest of the word ("-n5"), or the next
// word. Gives the index of the last word used.
size_t ParseShortOptions(std::span<const std::string> args, size_t i,
                         std::span<const OptionSpec> specs, ParsedArgs& parsed) {
    const std::string& word = args[i];
    for (size_t at = 1; at < word.size(); ++at) {
        const std::string shown = std::string("-") + word[at];
        const auto it = std::ranges::find(specs, word[at], &OptionSpec::shortName);
        if (it == specs.end()) throw UsageError("unknown option '" + shown + "'");
        std::string value;
        if (it->takesValue) {
            if (at + 1 < word.size()) {
                value = word.substr(at + 1);
            } else if (i + 1 < args.size()) {
                // The next word is taken as it is, even with a leading dash: "-n -5" gives the
                // value "-5".
                value = args[++i];
            } else {
                throw UsageError("option '" + shown + "' needs a value");
            }
            parsed.Set(it->name, std::move(value));
            // The value used up the rest of the word: "-qn5" sets q, then gives n the value "5",
            // and the 5 is not looked up as an option.
            break;
        }
        parsed.Set(it->name, std::move(value));
    }
    return i;
}

}  // namespace

ParsedArgs ParseArgs(std::span<const std::string> args, std::span<const OptionSpec> specs) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // A lone "-" is an ordinary word, as on every Unix tool.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            parsed.positionals.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word[1] != '-') {
            i = ParseShortOptions(args, i, specs, parsed);
            continue;
        }
        std::optional<std::string> inlineValue;
        std::string_view body = std::string_view(word).substr(2);
        // The split is at the first "=", so "--title=a=b" gives the value "a=b".
        if (const size_t eq = body.find('='); eq != std::string_view::npos) {
            inlineValue = std::string(body.substr(eq + 1));
            body = body.substr(0, eq);
        }
        const std::string shown = "--" + std::string(body);
        const auto it = std::ranges::find(specs, body, &OptionSpec::name);
        if (it == specs.end()) throw UsageError("unknown option '" + shown + "'");
        const OptionSpec* spec = &*it;
        std::string value;
        if (spec->takesValue) {
            // An empty inline value still counts as given: "--title=" does not take the next word.
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                throw UsageError("option '" + shown + "' needs a value");
            }
        } else if (inlineValue) {
            // Without this, "--yes=no" would count as a plain "--yes".
            throw UsageError("option '" + shown + "' takes no value");
        }
        parsed.Set(spec->name, std::move(value));
    }
    return parsed;
}

int64_t ParseInteger(std::string_view text, int64_t min, int64_t max, std::string_view option) {
    int64_t value = 0;
    const char* const end = text.data() + text.size();
    // from_chars takes a leading "-" but no "+", no blanks and no base prefix:
    // only plain digits pass the check below.
    const bool digitsOnly =
        !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Each test is needed: a number too large for int64_t sets ec and leaves value at 0, which a
    // range starting at 0 would accept. Leading zeros pass, so "007" is 7.
    if (!digitsOnly || ec != std::errc() || ptr != end || value < min || value > max) {
        throw UsageError("option '--" + std::string(option) + "' wants a whole number from " +
                         std::to_string(min) + " to " + std::to_string(max) + ", not '" +
                         std::string(text) + "'");
    }
    return value;
}

}  // namespace cli
