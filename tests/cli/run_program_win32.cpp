/*
 * Runs a program with its standard streams bound to files and returns its exit code. The arguments
 * are first folded into one quoted command line, because Windows starts a process from a single
 * string; then three inheritable handles are opened and passed to the child, and the call blocks
 * until the child ends. A failed open, launch or wait gives -1.
 */
#include <memory>
#include <string>
#include <type_traits>

#include "run_program.h"
#include "tests/support/win32.h"

namespace clitest {

namespace {

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// The product's names are UTF-8.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    // The first call only measures. The explicit size keeps a terminator out of the count: the two
    // UTF-8 bytes of "é" give one unit.
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
    return wide;
}

Handle OpenInheritable(const std::string& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable; without it the child could not use the handles named in
    // its startup data.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE h = CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed open becomes null, so that the caller can test the handle with `!`.
    return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// One argument as the C runtime's command-line parser reads it back:
// quoted when it holds blanks or quotes or is empty, backslashes doubled
// where a quote follows them.
void AppendQuoted(std::string& line, const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // For a\"b one backslash is pending at the quote, so 2 * 1 + 1 = 3 are written; in a\b the
        // single one stays single.
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    // Trailing backslashes meet the closing quote and would escape it if left single.
    line.append(2 * backslashes, '\\');
    line += '"';
}

}  // namespace

int RunProgram(const ProgramRun& run) {
    std::string line;
    for (const std::string& arg : run.argv) {
        if (!line.empty()) line += ' ';
        AppendQuoted(line, arg);
    }
    const Handle in = OpenInheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    // A handle opened for reading alone makes the child's writes to stdout fail.
    const Handle out = run.stdoutUnwritable
                           ? OpenInheritable(run.stdoutPath, GENERIC_READ, OPEN_ALWAYS)
                           : OpenInheritable(run.stdoutPath, GENERIC_WRITE, CREATE_ALWAYS);
    const Handle err = OpenInheritable(run.stderrPath, GENERIC_WRITE, CREATE_ALWAYS);
    if (!in || !out || !err) return -1;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process{};
    // No console for the child: its streams are the files alone.
    std::wstring wideLine = Wide(line);
    // CreateProcessW may modify the command line, hence the writable buffer.
    if (!CreateProcessW(Wide(run.argv.at(0)).c_str(), wideLine.data(), nullptr, nullptr, TRUE,
                        DETACHED_PROCESS, nullptr,
                        run.cwd.empty() ? nullptr : Wide(run.cwd).c_str(), &startup, &process))
        return -1;
    const Handle child(process.hProcess);
    const Handle thread(process.hThread);
    DWORD code = 0;
    if (WaitForSingleObject(child.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(child.get(), &code))
        return -1;
    return static_cast<int>(code);
}

}  // namespace clitest
