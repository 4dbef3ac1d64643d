// quimbar-cli: the update-set build and the archive operations without a
// window, on the same library code.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    std::ostream& out = platform::TextStream(platform::StdStream::Output);
    const int code = cli::Run(
        args,
        {.in = std::cin,
         .out = out,
         .err = platform::TextStream(platform::StdStream::Error),
         .stdinIsTerminal = platform::IsTerminal(platform::StdStream::Input),
         .stderrIsTerminal = platform::IsTerminal(platform::StdStream::Error),
         .outFailure = [] { return platform::WriteFailureReason(platform::StdStream::Output); }});
    out.flush();
    return code;
}
