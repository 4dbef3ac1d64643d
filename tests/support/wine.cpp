#include "tests/support/wine.h"

#ifdef _WIN32
#include "tests/support/win32.h"
#endif

namespace testsupport {

std::string WineVersion() {
#ifdef _WIN32
    // Wine's ntdll exports its version; Windows' does not.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll) return std::string();
    using Version = const char*(__cdecl*)();
    const auto version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    const char* text = version ? version() : nullptr;
    return text ? text : std::string();
#else
    return std::string();
#endif
}

bool RunningUnderWine() { return !WineVersion().empty(); }

bool WineRunsAsRoot() {
#ifdef _WIN32
    // Wine gives the Unix login name as the user name.
    char name[256];
    DWORD size = sizeof name;
    return RunningUnderWine() && GetUserNameA(name, &size) && std::string(name) == "root";
#else
    return false;
#endif
}

}  // namespace testsupport
