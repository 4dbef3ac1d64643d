#pragma once
// Starts a program as a child process with its standard streams on files,
// waits for it and gives its exit code: the command-line tests run the
// built tool as a user's shell would.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/native_name.h"

namespace clitest {

struct ProgramRun {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string cwd;                // working directory of the child
    std::string stdoutPath;         // created or emptied
    std::string stderrPath;         // created or emptied
    // Standard output opened for reading only, so that every write to it
    // fails: results that cannot be written.
    bool stdoutUnwritable = false;
};

// Standard input is the null device, so the child never finds a terminal.
// The exit code, or -1 when the program could not be run or did not exit.
int RunProgram(const ProgramRun& run);

// The bytes of a file, "" when it cannot be read.
inline std::string Slurp(const std::string& path) {
    std::ifstream in(testsupport::FsPath(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the program and gives what it wrote; the stream files are removed.
inline Result RunCapturing(const ProgramRun& run) {
    Result r;
    r.code = RunProgram(run);
    r.out = Slurp(run.stdoutPath);
    r.err = Slurp(run.stderrPath);
    std::filesystem::remove(testsupport::FsPath(run.stdoutPath));
    std::filesystem::remove(testsupport::FsPath(run.stderrPath));
    return r;
}

}  // namespace clitest
