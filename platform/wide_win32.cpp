#include "platform/wide_win32.h"

#include <vector>

#include "platform/handle_win32.h"

namespace platform::win32 {

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
// CreateDirectoryW takes MAX_PATH less room for an 8.3 name; the other
// functions take MAX_PATH. The smaller limit holds for every path.
constexpr size_t kShortLimit = MAX_PATH - 12;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring ToWide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
    return wide;
}

std::string ToUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

std::wstring SystemPath(std::string_view path) {
    // Bytes that are no UTF-8 name no file: they are not read as U+FFFD,
    // which would name a file that holds that character.
    const int size = static_cast<int>(path.size());
    if (path.empty() ||
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0) <= 0)
        return std::wstring();
    std::wstring wide = ToWide(path);
    if (wide.starts_with(kLongPrefix) || wide.starts_with(kDevicePrefix)) return wide;
    // A short path can be long in full: relative to a deep working folder.
    std::vector<wchar_t> full(wide.size() + MAX_PATH + 1);
    DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n >= full.size()) {
        full.resize(static_cast<size_t>(n) + 1);
        n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (n == 0 || n >= full.size() || n < kShortLimit) return wide;
    const std::wstring_view absolute(full.data(), n);
    // A device name ("\\.\NUL") keeps its own form.
    if (absolute.starts_with(kDevicePrefix)) return wide;
    if (absolute.size() >= 2 && IsSeparator(absolute[0]) && IsSeparator(absolute[1]))
        return std::wstring(kLongUncPrefix) + std::wstring(absolute.substr(2));
    return std::wstring(kLongPrefix) + std::wstring(absolute);
}

std::wstring WithoutLongPrefix(std::wstring path) {
    if (path.starts_with(kLongUncPrefix)) return L"\\\\" + path.substr(kLongUncPrefix.size());
    if (path.starts_with(kLongPrefix)) {
        const std::wstring rest = path.substr(kLongPrefix.size());
        // Only a drive path: "\\?\Volume{...}\" has no other spelling.
        if (rest.size() >= 2 && rest[1] == L':') return rest;
    }
    return path;
}

}  // namespace platform::win32
