#include "cli/args.h"

#include <algorithm>
#include <charconv>

namespace cli {

std::optional<std::string> ParsedArgs::Value(std::string_view name) const {
    const auto it = given_.find(name);
    if (it == given_.end()) return std::nullopt;
    return it->second;
}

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
        const OptionSpec* spec = nullptr;
        std::optional<std::string> inlineValue;
        std::string shown;
        if (word[1] == '-') {
            std::string_view body = std::string_view(word).substr(2);
            if (const size_t eq = body.find('='); eq != std::string_view::npos) {
                inlineValue = std::string(body.substr(eq + 1));
                body = body.substr(0, eq);
            }
            shown = "--" + std::string(body);
            const auto it = std::ranges::find(specs, body, &OptionSpec::name);
            if (it != specs.end()) spec = &*it;
        } else {
            shown = word;
            if (word.size() == 2) {
                const auto it = std::ranges::find(specs, word[1], &OptionSpec::shortName);
                if (it != specs.end()) spec = &*it;
            }
        }
        if (spec == nullptr) throw UsageError("unknown option '" + shown + "'");
        std::string value;
        if (spec->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                throw UsageError("option '" + shown + "' needs a value");
            }
        } else if (inlineValue) {
            throw UsageError("option '" + shown + "' takes no value");
        }
        parsed.given_[std::string(spec->name)] = std::move(value);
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
    if (!digitsOnly || ec != std::errc() || ptr != end || value < min || value > max) {
        throw UsageError("option '--" + std::string(option) + "' wants a whole number from " +
                         std::to_string(min) + " to " + std::to_string(max) + ", not '" +
                         std::string(text) + "'");
    }
    return value;
}

}  // namespace cli
