#include <unistd.h>

#include <iostream>

#include "platform/terminal.h"

namespace platform {

bool IsTerminal(StdStream stream) {
    const int fd = stream == StdStream::Input    ? STDIN_FILENO
                   : stream == StdStream::Output ? STDOUT_FILENO
                                                 : STDERR_FILENO;
    return isatty(fd) == 1;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::ostream& TextStream(StdStream stream) {
    return stream == StdStream::Output ? std::cout : std::cerr;
}

}  // namespace platform
