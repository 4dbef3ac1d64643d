#pragma once
// Whether the tests run under Wine rather than Windows, for the few cases
// where Wine behaves unlike Windows and the test is skipped with the reason.
#include <string>

namespace testsupport {

// True inside a Windows program that Wine runs; false on Windows and on
// every other system.
bool RunningUnderWine();

// The Wine version ("8.0"), "" when not under Wine.
std::string WineVersion();

// True under Wine started by root: Wine then opens read-only files for
// writing, which Windows refuses also to an administrator.
bool WineRunsAsRoot();

}  // namespace testsupport
