// quimbar-cli: the update-set build and the archive operations without a
// window, on the same library code.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return cli::Run(args, {.in = std::cin,
                           .out = std::cout,
                           .err = std::cerr,
                           .stdinIsTerminal = platform::IsTerminal(platform::StdStream::Input),
                           .stderrIsTerminal = platform::IsTerminal(platform::StdStream::Error)});
}
