#pragma once
// Path and name operations on byte strings. Pure: no file-system access.
//
// Names that come from Windows use "\" and ":" as separators; on POSIX "/"
// is one too. Letter case changes only A..Z / a..z; every other byte is kept.
#include <string>
#include <string_view>

namespace platform {

// How this system writes and compares names, where the program's own rules
// follow it: the separator it writes when it builds a path; whether it
// compares names without regard to case (Windows); the extension of its
// program files; the folder that holds machine-wide software folders.
#ifdef _WIN32
inline constexpr char kPathDelim = '\\';
inline constexpr bool kNamesIgnoreCase = true;
inline constexpr std::string_view kProgramExtension = ".EXE";
inline constexpr std::string_view kSoftwareRoot = "C:\\";
#else
inline constexpr char kPathDelim = '/';
inline constexpr bool kNamesIgnoreCase = false;
inline constexpr std::string_view kProgramExtension = "";
inline constexpr std::string_view kSoftwareRoot = "/opt/";
#endif

// True for "\", ":" and "/".
bool IsPathDelimiter(char c);

// Everything up to and including the last separator ("" when there is none).
std::string ExtractFilePath(std::string_view path);
// The text after the last separator.
std::string ExtractFileName(std::string_view path);
// The file-name part from its last "." on, dot included; "" without a dot.
// ".profile" gives ".profile"; "a.tar.gz" gives ".gz".
std::string ExtractFileExt(std::string_view path);
// Replaces the extension (as ExtractFileExt defines it) by `ext`; a name
// without one gets `ext` appended.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// Appends kPathDelim unless the path is empty or already ends in a separator.
std::string IncludeTrailingPathDelimiter(std::string_view path);

std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
// Equality without regard to ASCII letter case.
bool SameText(std::string_view a, std::string_view b);

// Windows wildcard match of a single name: "*" any run, "?" one character,
// ASCII case-insensitive; "*.*" matches every name, also one without a dot.
bool MatchesMask(std::string_view name, std::string_view mask);

}  // namespace platform
