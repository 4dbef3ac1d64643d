#include "platform/paths.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Index just past the last separator, 0 when there is none.
size_t NameStart(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (IsPathDelimiter(path[i - 1])) return i;
    }
    return 0;
}

// Index of the extension's dot inside `path`, npos when the name has none.
size_t ExtStart(std::string_view path) {
    const size_t nameStart = NameStart(path);
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < nameStart) return std::string_view::npos;
    return dot;
}

// Windows reads a mask the DOS way: "?" is DOS_QM (one character, or none
// at a "." or at the end of the name), "*" before "." is DOS_STAR (any run
// that does not pass the name's last "."), "." before "?", "*" or the end
// is DOS_DOT (a "." or the end of the name).
enum class Token : uint8_t { Literal, Star, DosStar, DosQm, DosDot };

struct MaskItem {
    Token token;
    char c;
};

std::vector<MaskItem> Translate(std::string_view mask) {
    std::vector<MaskItem> items;
    items.reserve(mask.size());
    for (size_t k = 0; k < mask.size(); ++k) {
        const char c = mask[k];
        const char next = k + 1 < mask.size() ? mask[k + 1] : '\0';
        const bool atEnd = k + 1 == mask.size();
        if (c == '?') {
            items.push_back({Token::DosQm, c});
        } else if (c == '*') {
            items.push_back({next == '.' ? Token::DosStar : Token::Star, c});
        } else if (c == '.' && (next == '?' || next == '*' || atEnd)) {
            items.push_back({Token::DosDot, c});
        } else {
            items.push_back({Token::Literal, c});
        }
    }
    return items;
}

// Dynamic programming over (name position, mask position): linear in their
// product, whatever the mask, so no mask can make a search slow.
bool DosMatch(std::string_view name, const std::vector<MaskItem>& mask) {
    const size_t n = name.size(), m = mask.size();
    const size_t lastDot = name.rfind('.');
    // can[i][j]: name[i..] matches mask[j..].
    std::vector<uint8_t> can((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint8_t& { return can[i * (m + 1) + j]; };
    at(n, m) = 1;
    for (size_t j = m; j-- > 0;) {
        for (size_t i = n + 1; i-- > 0;) {
            const bool more = i < n;
            bool ok = false;
            switch (mask[j].token) {
                case Token::Literal:
                    ok = more && LowerAscii(name[i]) == LowerAscii(mask[j].c) && at(i + 1, j + 1);
                    break;
                case Token::Star:
                    ok = at(i, j + 1) || (more && at(i + 1, j));
                    break;
                case Token::DosStar:
                    ok = at(i, j + 1) || (more && i != lastDot && at(i + 1, j));
                    break;
                case Token::DosQm:
                    if (more && name[i] != '.') {
                        ok = at(i + 1, j + 1);
                    } else {
                        size_t k = j;
                        while (k < m && mask[k].token == Token::DosQm) ++k;
                        ok = at(i, k);
                    }
                    break;
                case Token::DosDot:
                    ok = more ? name[i] == '.' && at(i + 1, j + 1) : at(i, j + 1);
                    break;
            }
            at(i, j) = ok ? 1 : 0;
        }
    }
    return at(0, 0) != 0;
}

}  // namespace

bool IsPathDelimiter(char c) { return c == '\\' || c == ':' || c == '/'; }

std::string ExtractFilePath(std::string_view path) {
    return std::string(path.substr(0, NameStart(path)));
}

std::string ExtractFileName(std::string_view path) {
    return std::string(path.substr(NameStart(path)));
}

std::string ExtractFileExt(std::string_view path) {
    const size_t dot = ExtStart(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    const size_t dot = ExtStart(path);
    std::string result(path.substr(0, dot == std::string_view::npos ? path.size() : dot));
    result += ext;
    return result;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string result(path);
    if (!result.empty() && !IsPathDelimiter(result.back())) result += kPathDelim;
    return result;
}

std::string AsciiUpper(std::string_view s) {
    std::string result(s);
    for (char& c : result) c = UpperAscii(c);
    return result;
}

std::string AsciiLower(std::string_view s) {
    std::string result(s);
    for (char& c : result) c = LowerAscii(c);
    return result;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    if (mask == "*.*" || mask == "*") return true;
    return DosMatch(name, Translate(mask));
}

}  // namespace platform
