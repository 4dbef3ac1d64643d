#pragma once
// The subcommands of quimbar-cli. Run parses the words after the program
// name, runs one subcommand on the libraries and returns the exit code:
// results go to `out`, messages, prompts and progress to `err`.
#include <functional>
#include <iosfwd>
#include <span>
#include <string>

namespace cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,  // the library's message, unchanged, on stderr
    kExitUsage = 2,
    kExitCancelled = 3,
    kExitInterrupted = 130,  // SIGINT, SIGTERM, SIGHUP or a console event
};

struct Streams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool stdinIsTerminal = false;
    bool stderrIsTerminal = false;
    // The system's reason when a write to `out` failed, "" when unknown.
    std::function<std::string()> outFailure = {};
};

int Run(std::span<const std::string> args, Streams streams);

}  // namespace cli
